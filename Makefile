# Everything from a fresh Debian machine: `make run` plays the demo game, `make test` runs every test.
JOBS ?= $(shell nproc)
CMAKE_GENERATOR := -G Ninja
ASAN_DIR := build/asan
TSAN_DIR := build/tsan
RELEASE_DIR := build/release
# The fuzz programs build in the sanitizer build folder, from the tests' own objects.
FUZZ_DIR := $(ASAN_DIR)
# Seconds each fuzz target runs in `make fuzz`.
FUZZ_SECONDS ?= 300
# The largest input the fuzzers make: room to grow past the demo game's "mainData" (about 52 KB with its mesh and
# checker texture) and the game skin's stored form (about 112 KB with its type trees).
FUZZ_MAX_LEN ?= 131072
# Seconds one input may take before it counts as a hang (libFuzzer's own default is 20 minutes).
FUZZ_TIMEOUT ?= 30
# Each fuzz target, the folder of its committed corpus under Fuzz/corpus, then any further seed folders of the tree.
FUZZERS := SerializedFileFuzzer:serialized_file AssemblyImageFuzzer:assembly_image \
	LustrelParseFuzzer:lustrel:Runtime/Shaders/Tests/Lustrel ImageDecodeFuzzer:image_decode FontFuzzer:font \
	AudioDecodeFuzzer:audio_decode ParticleSystemFuzzer:particle_system \
	WebStreamFuzzer:web_stream AssetBundleFuzzer:asset_bundle \
	DownloadHeadersFuzzer:download_headers LightProbesFuzzer:light_probes TerrainDataFuzzer:terrain_data \
	VisibilityDataFuzzer:visibility_data NavMeshDataFuzzer:navmesh_data NetworkMessageFuzzer:network_message
# Leaks are errors (the suppressions, set for every test in cmake/TavixTargets.cmake, name only third-party libraries).
export ASAN_OPTIONS ?= detect_leaks=1:abort_on_error=0:strict_string_checks=1
export UBSAN_OPTIONS ?= print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS ?= halt_on_error=1:second_deadlock_stack=1

.PHONY: deps run test test-tsan bench-build bench fuzz-build fuzz check-portable clean

deps:
	@scripts/install-deps.sh

# The sanitizer builds are optimized (RelWithDebInfo), so the suite also catches what only the optimizer exposes; engine
# assertions stay on in them. The benchmark programs are compiled and linked here too, against the same libraries, so
# a change that breaks one fails the suite without a second, optimized compile of the whole tree, and so are the
# libFuzzer programs (make fuzz-build). It builds with clang, which compiles the tree in well under half GCC's time
# with its precompiled headers, and which the fuzz programs need; the optimized build stays on the system compiler.
ASAN_CONFIGURE := cmake -S . -B $(ASAN_DIR) $(CMAKE_GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	-DTAVIX_SANITIZE=address,undefined -DTAVIX_FUZZ=ON -DTAVIX_BUILD_BENCHMARKS=ON \
	-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
test: deps
	$(ASAN_CONFIGURE)
	cmake --build $(ASAN_DIR) -j $(JOBS)
	ctest --test-dir $(ASAN_DIR) --output-on-failure -j $(JOBS)

# Thread tests (cases whose suite or name holds "Thread") under ThreadSanitizer. Each test executable picks its cases
# by the filter; the fuzz replays are not thread tests.
test-tsan: deps
	cmake -S . -B $(TSAN_DIR) $(CMAKE_GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVIX_SANITIZE=thread
	cmake --build $(TSAN_DIR) -j $(JOBS)
	GTEST_FILTER='*Thread*' ctest --test-dir $(TSAN_DIR) --output-on-failure -j $(JOBS) -E FuzzReplay

# Builds the player and the demo game beside it, plays it for RUN_SECONDS and stops it as Ctrl+C would.
RUN_SECONDS ?= 5
run: deps
	cmake -S . -B $(RELEASE_DIR) $(CMAKE_GENERATOR) -DCMAKE_BUILD_TYPE=Release -DTAVIX_BUILD_TESTS=OFF
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target TavixPlayer tavix_demo_game
	scripts/run-player.sh $(RELEASE_DIR) $(RUN_SECONDS)

# Everything `make bench` runs, built in the optimized configuration and not run. Tests are named because `make run`
# switches them off in the same folder and the script benchmark uses the script test support; only the benchmark
# programs and what they link are built.
bench-build: deps
	cmake -S . -B $(RELEASE_DIR) $(CMAKE_GENERATOR) -DCMAKE_BUILD_TYPE=Release -DTAVIX_BUILD_TESTS=ON \
		-DTAVIX_BUILD_BENCHMARKS=ON
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target tavix_benchmarks

bench: bench-build
	@for benchmark in $(RELEASE_DIR)/Benchmarks/*Benchmark; do \
		[ -x "$$benchmark" ] || continue; \
		echo "== $$(basename $$benchmark)"; \
		"$$benchmark" --benchmark_counters_tabular=true || exit 1; \
	done

# Builds every libFuzzer target, and only them and what they link, in the sanitizer build folder (make test builds
# them too).
fuzz-build: deps
	$(ASAN_CONFIGURE)
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target tavix_fuzzers

# Runs each fuzz target for FUZZ_SECONDS. New inputs go to build/asan/corpus, crashes to build/asan/crashes; a crash
# worth keeping is fixed and then committed to Fuzz/corpus as a regression input.
fuzz: fuzz-build
	@for entry in $(FUZZERS); do \
		set -- $$(echo $$entry | tr ':' ' '); name=$$1; corpus=$$2; shift 2; \
		mkdir -p $(FUZZ_DIR)/corpus/$$corpus $(FUZZ_DIR)/crashes; \
		echo "== $$name ($(FUZZ_SECONDS) s)"; \
		$(FUZZ_DIR)/Fuzz/$$name -max_total_time=$(FUZZ_SECONDS) -max_len=$(FUZZ_MAX_LEN) -timeout=$(FUZZ_TIMEOUT) \
			-artifact_prefix=$(FUZZ_DIR)/crashes/ $(FUZZ_DIR)/corpus/$$corpus Fuzz/corpus/$$corpus "$$@" || exit 1; \
	done

# Compiles the libraries below the render back ends for Windows with mingw-w64, against the stub platform layer, so
# engine code that reaches past standard C++ and the platform interfaces fails here. Nothing is linked or run.
# mingw-w64 ships several POSIX headers of its own, so their includes in those libraries' folders are refused by name.
MINGW_DIR := build/mingw
check-portable: deps
	@if grep -rnE '#include <((unistd|pthread|dlfcn|strings|fcntl|dirent|execinfo|poll|termios|spawn|sched)\.h|(sys|linux)/)' \
		Runtime PlatformDependent/Win --include='*.h' --include='*.cpp' | grep -v '/Tests/'; then \
		echo "Engine code calls the system through PlatformDependent/<Facility>.h, not POSIX headers"; exit 1; fi
	cmake -S . -B $(MINGW_DIR) $(CMAKE_GENERATOR) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/MingwToolchain.cmake \
		-DTAVIX_PORTABILITY_CHECK=ON
	cmake --build $(MINGW_DIR) -j $(JOBS)

# Checks the layering in the sanitizer build folder, building only the libraries: every include of the tree's code
# points down the library table in Runtime/CMakeLists.txt, and each library archive uses only symbols of the libraries
# it links (Tools/CheckLayers/check_layers.py).
.PHONY: check-layers
check-layers: deps
	$(ASAN_CONFIGURE)
	cmake --build $(ASAN_DIR) -j $(JOBS) --target check_layers

clean:
	rm -rf build
