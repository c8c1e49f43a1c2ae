# Front door: installs what a fresh Debian machine lacks, then drives CMake.
#   make run    build and start the app
#   make test   build and run every test (host, page, end to end)
#   make bench  run the benchmarks
BUILD ?= build
APT_PACKAGES = cmake g++ make libboost1.81-dev libgtest-dev googletest chromium nodejs npm
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD = 1

.PHONY: deps build run test bench clean

deps:
	@missing=""; for p in $(APT_PACKAGES); do \
	  if [ "$$p" = nodejs ] || [ "$$p" = npm ]; then command -v $${p%js} >/dev/null 2>&1 && continue; fi; \
	  dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	fi
	@[ -d node_modules/@playwright/test ] && [ node_modules/.package-lock.json -nt package-lock.json ] || npm ci --no-audit --no-fund

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(BUILD) -j2

run: build
	./$(BUILD)/invoicing

test: build
	cd $(BUILD) && ctest --output-on-failure

bench: build
	node bench/run.mjs

clean:
	rm -rf $(BUILD)
