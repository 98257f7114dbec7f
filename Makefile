# Front door: everything here only drives CMake and CTest.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=

.PHONY: all build test test-sanitize demo demo-mail bench fuzz clean

all: build

build:
	cmake -S . -B $(BUILD) $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)

# The browser tests' driver, pinned by package-lock.json; without npm (or the
# registry) those tests are skipped with the reason.
node_modules/.package-lock.json: package-lock.json
	@if command -v npm >/dev/null 2>&1; then \
	    npm ci --no-audit --no-fund --loglevel=error || echo "npm ci failed: the browser tests will be skipped"; \
	fi

# A run that finds no tests counts as a failure: a broken discovery must not pass.
test: node_modules/.package-lock.json build
	ctest --test-dir $(BUILD) --output-on-failure --no-tests=error -j $(JOBS)

# The same tests, built with AddressSanitizer and UBSan.
test-sanitize:
	$(MAKE) test BUILD=$(ASAN_BUILD) CMAKE_ARGS=-DNEL_SANITIZE=ON

# The demo site on http://127.0.0.1:8080/ (PORT=...) until Ctrl-C; mail lands in an outbox.
# Builds only the two programs the demo runs, into a log: the banner is all it prints.
demo:
	@mkdir -p $(BUILD)
	@echo "demo: building nel-form.cgi and nel-form-admin (log: $(BUILD)/demo-build.log)"
	@{ [ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD) $(CMAKE_ARGS); } >$(BUILD)/demo-build.log 2>&1 && \
	    cmake --build $(BUILD) -j $(JOBS) --target nel-form.cgi nel-form-admin >>$(BUILD)/demo-build.log 2>&1 || \
	    { tail -n 30 $(BUILD)/demo-build.log; echo "demo: the build failed (all of it: $(BUILD)/demo-build.log)" >&2; exit 1; }
	@exec sh demo/demo.sh "$(BUILD)"

# The mails the demo sent, decoded.
demo-mail:
	@python3 demo/outbox.py "$(BUILD)/demo/outbox"

# Speed and memory figures of a Release build (in build-bench/); see bench/run.
bench:
	@sh bench/run

# The fuzz targets under libFuzzer (clang, in build-fuzz/), FUZZ_SECONDS each; see tests/fuzz/run.
fuzz:
	@JOBS=$(JOBS) sh tests/fuzz/run

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-fuzz
