# Cross-builds the host for 64-bit Windows with Debian's mingw-w64 (posix threads model):
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Boost is used header-only, so Debian's own headers serve both platforms. They cannot be
# reached through /usr/include itself: that would put glibc's headers in front of the
# Windows ones. A folder of the build tree that holds nothing but a link to them can.
get_property(_inTryCompile GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT _inTryCompile)
  set(_boostOnly "${CMAKE_BINARY_DIR}/boost-headers")
  if(NOT EXISTS "${_boostOnly}/boost")
    file(MAKE_DIRECTORY "${_boostOnly}")
    file(CREATE_LINK /usr/include/boost "${_boostOnly}/boost" SYMBOLIC)
  endif()
  set(Boost_INCLUDE_DIR "${_boostOnly}" CACHE PATH "Boost headers for the Windows build")
  set(Boost_NO_BOOST_CMAKE ON CACHE BOOL "")
  set(Boost_NO_SYSTEM_PATHS ON CACHE BOOL "")
endif()
