# make run   : install what is missing, build the release program and start it
# make build : the release program only, at build/release/vaelmor-overlay
# make test  : install, build with AddressSanitizer and UndefinedBehaviorSanitizer, run every test
# make bench : the benchmarks, in a release build
# make fuzz  : the libFuzzer targets (clang), each run for FUZZ_RUNS executions (default 1,000,000)
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: deps build run test test-native test-ui bench fuzz clean

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVO_ONLY= -DVO_TESTS=OFF -DVO_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build build/release -j $(JOBS)

run: build
	./build/release/vaelmor-overlay $(ARGS)

test: deps
	cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-O1 -g" -DVO_SANITIZE=ON -DVO_ONLY= -DVO_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build build/test -j $(JOBS)
	bash scripts/run-tests.sh build/test

bench: deps
	cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVO_ONLY= -DVO_TESTS=ON -DVO_BENCH=ON $(CMAKE_FLAGS)
	cmake --build build/bench -j $(JOBS) --target benches
	bash scripts/run-benches.sh build/bench

fuzz: deps
	cmake -S fuzz -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE= -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 $(CMAKE_FLAGS)
	cmake --build build/fuzz -j $(JOBS)
	bash scripts/run-fuzz.sh build/fuzz

clean:
	rm -rf build
