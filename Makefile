# Pelkora top-level commands. Each target installs missing packages first.
BUILD    ?= build
TSAN_DIR ?= build-tsan
ASAN_DIR ?= build-asan
CLANG_DIR ?= build-clang
JOBS     ?= $(shell nproc)
# Only the concurrency tests run under ThreadSanitizer, so only they are built there.
TSAN_TESTS := $(patsubst tests/%.cpp,%,$(wildcard tests/concurrency_*.cpp))

.PHONY: deps build run test test-whole bench clang tsan asan clean

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/pelkora

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# Every test binary whole and shuffled: catches state one test leaves behind for the next.
test-whole: build
	bash scripts/run-tests-whole.sh $(BUILD) $(JOBS)

bench: build
	./$(BUILD)/bench/pelkora_bench --benchmark_out=$(BUILD)/bench-results.json --benchmark_out_format=json

# Everything built with Clang as well, warnings failing the build there too, and the suite run once.
clang: deps
	cmake -S . -B $(CLANG_DIR) -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(CLANG_DIR) -j $(JOBS)
	cd $(CLANG_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

tsan: deps
	cmake -S . -B $(TSAN_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELKORA_TSAN=ON
	cmake --build $(TSAN_DIR) -j $(JOBS) $(if $(TSAN_TESTS),--target $(TSAN_TESTS))
	cd $(TSAN_DIR) && QT_QPA_PLATFORM=offscreen TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --output-on-failure -j $(JOBS) -L concurrency

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer. Only leaks inside system libraries are
# suppressed (scripts/lsan.supp).
asan: deps
	cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELKORA_ASAN=ON
	cmake --build $(ASAN_DIR) -j $(JOBS)
	cd $(ASAN_DIR) && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS="detect_leaks=1 abort_on_error=0" \
	  LSAN_OPTIONS="suppressions=$(CURDIR)/scripts/lsan.supp print_suppressions=0" \
	  UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1" ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD) $(CLANG_DIR) $(TSAN_DIR) $(ASAN_DIR)
