# Ovix: the two commands that matter are `make demo` and `make test`.
BUILD ?= build
JOBS ?= 2
CMAKE_ARGS ?=

.PHONY: all bootstrap configure build test demo install package bench fuzz asan tsan format clean

all: build

bootstrap:
	@scripts/bootstrap

configure: bootstrap
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Unit and integration suites, then the gui suite (under Xvfb when there is no display).
test: build
	@scripts/run-tests $(BUILD) $(JOBS)

# The viewer against its built-in simulated camera (headless). Builds ovix-view alone, so a
# first run does not wait for the tests, benchmarks and other programs.
demo: configure
	@cmake --build $(BUILD) -j $(JOBS) --target ovix-view
	@scripts/demo $(BUILD)

# The programs, the viewer's desktop entry and its icon, and the bridge's systemd user unit,
# under PREFIX (and DESTDIR).
PREFIX ?= /usr/local
install: build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

# The same as a Debian package, build/ovix_<version>_<arch>.deb (installed under /usr).
package: build
	@cmake --build $(BUILD) --target package

# The benchmarks, then what a running viewer costs beside decoding alone and beside ffplay, what
# a wall of 1, 4, 16 and 32 cameras costs in one viewer, how far behind the camera the window's
# picture is, beside ffplay, and what ovix-bridge costs serving one camera to 50 clients and 16
# cameras to 4 clients each.
bench: build
	@$(BUILD)/bench/ovix-bench
	@bench/viewer_cost.py --build $(BUILD)
	@bench/wall_cost.py --build $(BUILD)
	@bench/latency.py --build $(BUILD)
	@bench/bridge_cost.py --build $(BUILD)

# libFuzzer targets (clang), each run for FUZZ_SECONDS.
FUZZ_SECONDS ?= 60
fuzz: bootstrap
	@CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DOVIX_FUZZ=ON -DOVIX_TESTS=OFF \
	  -DOVIX_BENCH=OFF >/dev/null
	@cmake --build build-fuzz -j $(JOBS)
	@scripts/run-fuzz build-fuzz $(FUZZ_SECONDS)

asan:
	@$(MAKE) --no-print-directory test BUILD=build-asan CMAKE_ARGS=-DOVIX_SANITIZE=address,undefined

tsan:
	@$(MAKE) --no-print-directory test BUILD=build-tsan CMAKE_ARGS=-DOVIX_SANITIZE=thread

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build build-asan build-tsan build-fuzz
