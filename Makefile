# make run   : install what is missing, build the release program and start it (from its build
#              folder; REPLAY=FILE replays a recorded positions file, ARGS=... adds arguments)
# make demo  : the program against a local stand-in of every outside service, signed in, with
#              a second player walking in a shared room (Ctrl+C stops it)
# make build : the release program only, at build/release/vaelmor-overlay
# make test  : install, build the release program (as `make build`) and, with AddressSanitizer and
#              UndefinedBehaviorSanitizer, every test; run them; then the threaded modules' tests
#              once more under ThreadSanitizer (make test-tsan)
# make bench : the benchmarks, in a release build
# make fuzz  : the libFuzzer targets (clang), each run for FUZZ_RUNS executions (default 1,000,000);
#              FUZZ_TARGETS="a b" runs only those, FUZZ_JOBS=N spreads each over N processes
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

# The build's own node (brought by scripts/install-deps.sh only when the system's is too old)
# comes first for everything the build and the tests run.
VO_NODE_DIR ?= $(CURDIR)/build/node
export VO_NODE_DIR
export PATH := $(VO_NODE_DIR)/bin:$(PATH)
# npm's package cache, logs and notices stay in the build folder, out of the user's home.
export npm_config_cache := $(CURDIR)/build/npm-cache

# CI (CI=true) treats every compiler warning as an error.
VO_WERROR ?= $(if $(filter true,$(CI)),ON,OFF)
# The node and npm the frontend is built with: the ones on PATH now, not whatever an earlier
# configure found.
NODE_FLAGS = -DVO_NODE="$$(command -v node)" -DVO_NPM="$$(command -v npm)"

.PHONY: deps build run demo test test-tsan test-native test-ui bench fuzz clean

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVO_ONLY= -DVO_TESTS=OFF -DVO_BENCH=OFF -DVO_WERROR=$(VO_WERROR) $(NODE_FLAGS) $(CMAKE_FLAGS)
	cmake --build build/release -j $(JOBS)

run: build
	cd build/release && ./vaelmor-overlay $(if $(REPLAY),--replay "$(abspath $(REPLAY))") $(ARGS)

demo: deps
	cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=Release -DVO_ONLY= -DVO_TESTS=ON -DVO_BENCH=OFF -DVO_WERROR=$(VO_WERROR) $(NODE_FLAGS) $(CMAKE_FLAGS)
	cmake --build build/demo -j $(JOBS) --target vaelmor-overlay vo_standin
	node scripts/demo.mjs build/demo

# The release program too: the optimiser warns of things the sanitizer build never sees, and
# under CI those warnings are errors.
test: deps build
	cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-O1 -g" -DVO_SANITIZE=ON -DVO_ONLY= -DVO_BENCH=ON -DVO_WERROR=$(VO_WERROR) $(NODE_FLAGS) $(CMAKE_FLAGS)
	cmake --build build/test -j $(JOBS)
	bash scripts/run-tests.sh build/test
	$(MAKE) --no-print-directory test-tsan

# The test programs of the modules that share state between threads (position pipeline, savers,
# room connection and presence, platform refresh and caches, companion workers, translation,
# fetch), built with ThreadSanitizer in a folder of their own; the pages are not needed there.
TSAN_TESTS = tests_position tests_app tests_overlay_files tests_maproom tests_kestrova tests_vornpilot \
             tests_translate tests_mapdata_fetch
test-tsan: deps
	cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-O1 -g" -DVO_TSAN=ON -DVO_FRONTEND=OFF -DVO_ONLY= -DVO_BENCH=OFF -DVO_WERROR=$(VO_WERROR) $(CMAKE_FLAGS)
	cmake --build build/tsan -j $(JOBS) --target $(TSAN_TESTS)
	bash scripts/run-tsan-tests.sh build/tsan $(TSAN_TESTS)

bench: deps
	cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVO_ONLY= -DVO_TESTS=ON -DVO_BENCH=ON $(NODE_FLAGS) $(CMAKE_FLAGS)
	cmake --build build/bench -j $(JOBS) --target benches
	bash scripts/run-benches.sh build/bench

fuzz: deps
	cmake -S fuzz -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE= -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 $(CMAKE_FLAGS)
	cmake --build build/fuzz -j $(JOBS)
	bash scripts/run-fuzz.sh build/fuzz

clean:
	rm -rf build
