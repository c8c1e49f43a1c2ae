# Front door: installs what a fresh Debian machine lacks, then drives CMake.
#   make run    build and start the app
#   make test   build and run every test (host, page, end to end)
#   make bench  run the benchmarks
#   make windows  cross-build Invoicing.exe (its smoke test under Wine is part of make test)
BUILD ?= build
WINDOWS_BUILD ?= build-windows
WINDOWS_APT_PACKAGES = cmake make libboost1.81-dev g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
  librsvg2-bin icoutils wine wine64 nodejs npm
APT_PACKAGES = cmake g++ make libboost1.81-dev libgtest-dev googletest chromium nodejs npm poppler-utils \
  zbar-tools libxml2-utils
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD = 1

.PHONY: deps npm-deps build run test bench clean windows

deps:
	@missing=""; for p in $(APT_PACKAGES); do \
	  if [ "$$p" = nodejs ] || [ "$$p" = npm ]; then command -v $${p%js} >/dev/null 2>&1 && continue; fi; \
	  dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	fi
	@$(MAKE) --no-print-directory npm-deps

# The npm packages: the tests' tools, and the bundler and libraries the build of the page uses.
npm-deps:
	@[ -d node_modules/@playwright/test ] && [ node_modules/.package-lock.json -nt package-lock.json ] || npm ci --no-audit --no-fund

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(BUILD) -j2

run: build
	./$(BUILD)/invoicing --portable

# The e-invoice tests check their files with the validation kit beside the repository
# (EINVOICE_KIT names another folder). Its rule sets take a minute or more to compile the first
# time, longer than a test may run, so they are compiled (and cached in the system's temporary
# folder) before the tests start; the tests themselves say so when the kit is missing.
EINVOICE_KIT ?= ../shared/einvoice

test: build
	@if [ -f "$(EINVOICE_KIT)/validate.mjs" ]; then \
	  node "$(EINVOICE_KIT)/validate.mjs" --compile all >/dev/null || echo "warning: the e-invoice rule sets did not compile"; fi
	cd $(BUILD) && ctest --output-on-failure

# nginx is the baseline of the host benchmark only, so only `make bench` installs it.
bench: build
	@dpkg -s nginx >/dev/null 2>&1 || { echo "Installing: nginx"; apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends nginx; }
	node bench/run.mjs

# Recommended packages are left out: Wine's run to several hundred megabytes and the smoke
# test needs none of them.
windows:
	@missing=""; for p in $(WINDOWS_APT_PACKAGES); do \
	  if [ "$$p" = nodejs ] || [ "$$p" = npm ]; then command -v $${p%js} >/dev/null 2>&1 && continue; fi; \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $$missing; \
	fi
	@$(MAKE) --no-print-directory npm-deps
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(WINDOWS_BUILD) -j2

clean:
	rm -rf $(BUILD) $(WINDOWS_BUILD)
