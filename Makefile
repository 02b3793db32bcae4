# Two entry points for a newcomer: `make run` and `make test`.
# Build output goes to stderr so that stdout of `make run` belongs to the protocol.
RELEASE_DIR := build/release
SANITIZE_DIR := build/sanitize
THREAD_DIR := build/thread
WINDOWS_DIR := build/windows
WINDOWS_ENGINE := $(abspath $(WINDOWS_DIR)/pbrain-lorvix.exe)
MINGW_CXX := x86_64-w64-mingw32-g++-posix
# The tests that drive the engine's two threads against each other (protocol, stress, garbage,
# managers, a stuck worker), for the ThreadSanitizer build.
THREAD_TESTS := EngineProtocol|EngineGarbage|EngineStress|EngineManagerStyles|EngineLearningHazards|HeldFolderLock
JOBS ?= 2

.PHONY: run play build test test-release test-sanitize test-thread test-windows windows dist bench book \
  weights fuzz format clean

build:
	@cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DLORVIX_REQUIRE_TESTS=OFF 1>&2
	@cmake --build $(RELEASE_DIR) -j $(JOBS) 1>&2

run: build
	@exec ./$(RELEASE_DIR)/pbrain-lorvix

# The board in the browser: the engine and the board server, serving the page on 127.0.0.1 at
# PORT (a free port when not given) until Ctrl-C, which ends every engine.
play: build
	@if [ ! -x $(RELEASE_DIR)/lorvix-board ]; then \
	  echo "lorvix-board was not built: it needs libcpp-httplib-dev, pkgconf and" \
	       "nlohmann-json3-dev (Debian)" >&2; exit 1; \
	fi
	@exec ./$(RELEASE_DIR)/lorvix-board

test: test-release test-sanitize test-thread test-windows

test-release:
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DLORVIX_REQUIRE_TESTS=ON
	cmake --build $(RELEASE_DIR) -j $(JOBS)
	ctest --test-dir $(RELEASE_DIR) --output-on-failure -j $(JOBS) -LE wine

test-sanitize:
	cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLORVIX_SANITIZE=ON \
	  -DLORVIX_REQUIRE_TESTS=ON
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(SANITIZE_DIR) --output-on-failure -j $(JOBS) -LE learn

# A race report ends the engine (halt_on_error) with status 66, which fails its test.
test-thread:
	cmake -S . -B $(THREAD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLORVIX_THREAD_SANITIZE=ON \
	  -DLORVIX_REQUIRE_TESTS=ON
	cmake --build $(THREAD_DIR) -j $(JOBS) --target pbrain-lorvix lorvix_tests
	TSAN_OPTIONS=halt_on_error=1 \
	  ctest --test-dir $(THREAD_DIR) --output-on-failure -j $(JOBS) -R '$(THREAD_TESTS)'

# The Windows build: cross-compiled with mingw-w64, static, no DLL beyond Windows' own.
windows:
	cmake -S . -B $(WINDOWS_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
	cmake --build $(WINDOWS_DIR) -j $(JOBS)

# The pipe-driven tests again, against the Windows build under wine. Wine running many tests at
# once now and then ends an engine before its first answer (killed, not by the test), so a failed
# test runs once more there; the Linux suites run each test once.
test-windows:
	@if ! command -v $(MINGW_CXX) >/dev/null || ! command -v wine >/dev/null; then \
	  echo "SKIPPED the Windows tests: $(MINGW_CXX) or wine is not installed" \
	       "(Debian: g++-mingw-w64-x86-64-posix wine wine64)"; \
	else \
	  $(MAKE) --no-print-directory windows && \
	  cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DLORVIX_REQUIRE_TESTS=ON \
	    -DLORVIX_WINDOWS_ENGINE=$(WINDOWS_ENGINE) && \
	  cmake --build $(RELEASE_DIR) -j $(JOBS) && \
	  ctest --test-dir $(RELEASE_DIR) --output-on-failure -j $(JOBS) -L wine \
	    --repeat until-pass:2; \
	fi

# Hand-in packages: the Windows program with a short text, and the Linux program.
dist: build windows
	rm -rf build/dist && mkdir -p build/dist/windows build/dist/linux
	cp $(WINDOWS_DIR)/pbrain-lorvix.exe build/dist/windows/
	cp $(RELEASE_DIR)/pbrain-lorvix build/dist/linux/
	cp dist/README.txt build/dist/windows/ && cp dist/README.txt build/dist/linux/
	cd build/dist/windows && cmake -E tar cf $(abspath dist/pbrain-lorvix-windows.zip) \
	  --format=zip pbrain-lorvix.exe README.txt
	cd build/dist/linux && cmake -E tar czf $(abspath dist/pbrain-lorvix-linux.tar.gz) \
	  pbrain-lorvix README.txt
	@ls -l dist/pbrain-lorvix-windows.zip dist/pbrain-lorvix-linux.tar.gz

bench: build
	@for b in $(RELEASE_DIR)/*_bench; do [ -x "$$b" ] && "$$b"; done; \
	[ -x $(RELEASE_DIR)/bench ] && $(RELEASE_DIR)/bench || true

# Rebuilds data/book.bin from the game records in data/games (needs xz), then the engine with it.
# A game file NAME.txt.xz takes its opening lengths from NAME.opening-len.txt.xz if present.
BOOK_GAMES_DIR := $(RELEASE_DIR)/book-games
# The seed pairs alone: a book of the records' moves made the engine weaker (docs/learning.md).
BOOK_PAIRS ?= 0
book: build
	@rm -rf $(BOOK_GAMES_DIR) && mkdir -p $(BOOK_GAMES_DIR)
	@for f in data/games/*.txt.xz; do \
	  xz -dc "$$f" > "$(BOOK_GAMES_DIR)/$$(basename "$$f" .xz)" || exit 1; \
	done
	@set --; \
	for g in $(BOOK_GAMES_DIR)/*.txt; do \
	  case "$$g" in *.opening-len.txt) continue;; esac; \
	  o="$${g%.txt}.opening-len.txt"; \
	  if [ -f "$$o" ]; then set -- "$$@" --openings "$$o"; fi; \
	  set -- "$$@" "$$g"; \
	done; \
	./$(RELEASE_DIR)/book_builder games data/book.bin --seed data/book-seed.txt \
	  --max-pairs $(BOOK_PAIRS) "$$@"
	@$(MAKE) --no-print-directory build

# Trains the pattern network again from the shared game records (SHARED, the folder with corpus/
# and labelled/) and writes data/net.bin and its test fixture, then the engine with them. Debian's
# Python with numpy and torch; seeded, so the same data and steps give the same weights, unless
# WEIGHTS_MINUTES ends the run first on a slow or busy machine (it says so). Two steps: the whole
# network on the corpus and the depth-10 positions (these settings did best on the held-out
# games; twice the steps did no better on the policy and worse on the value), then a wider value
# that reads the empty cells, own stones and other stones apart, alone on everything with the
# deeper positions, the codebook and the policy kept (training those too did not play better).
# Each prints the held-out figures source by source next to the weights it replaces; the first,
# the window-score prior's too.
SHARED ?= ../shared
SYSTEM_PYTHON := /usr/bin/python3
WEIGHTS_STEPS ?= 25000
WEIGHTS_MINUTES ?= 60
VALUE_STEPS ?= 30000
LEARN_DIR := build/learn
DEEPER_WEIGHS := $(foreach s,positions-d14-20x20 positions-d14-15x15 onpolicy-20x20 onpolicy-15x15,--weigh $(s)=2)
weights: build
	@mkdir -p $(LEARN_DIR)
	cp data/net.bin $(LEARN_DIR)/net-before.bin
	$(SYSTEM_PYTHON) tools/learn/positions.py --shared $(SHARED) --out $(LEARN_DIR)/positions.npz \
	  --heldout-text $(LEARN_DIR)/heldout.txt
	$(SYSTEM_PYTHON) tools/learn/train.py --data $(LEARN_DIR)/positions.npz \
	  --out $(LEARN_DIR)/net-patterns.bin --steps $(WEIGHTS_STEPS) --minutes $(WEIGHTS_MINUTES) \
	  --batch 256 --lr 1e-2 --weight-decay 0.1 --threads 2 --compare $(LEARN_DIR)/net-before.bin \
	  --baseline-program $(RELEASE_DIR)/heldout_agreement --heldout-text $(LEARN_DIR)/heldout.txt
	$(SYSTEM_PYTHON) tools/learn/positions.py --shared $(SHARED) --deeper \
	  --out $(LEARN_DIR)/positions-deeper.npz
	$(SYSTEM_PYTHON) tools/learn/train.py --data $(LEARN_DIR)/positions-deeper.npz --out data/net.bin \
	  --fixture data/net-fixture.txt --start $(LEARN_DIR)/net-patterns.bin --freeze codebook \
	  --freeze feature_bias --freeze policy --value-hidden 128,64 --pools 3 --steps $(VALUE_STEPS) \
	  --batch 256 --lr 3e-3 --teacher-weight 0.75 $(DEEPER_WEIGHS) --threads 2 \
	  --compare $(LEARN_DIR)/net-before.bin
	@$(MAKE) --no-print-directory build

# The fuzz targets of tests/fuzz with libFuzzer, AddressSanitizer and UBSan (Debian: clang
# libclang-rt-14-dev), each for FUZZ_SECONDS or FUZZ_RUNS inputs, whichever ends first
# (FUZZ_TARGETS="name ..." runs only those). The corpus that they grow stays in FUZZ_CORPUS from
# run to run; a finding's input lands in its findings/.
FUZZ_DIR := build/fuzz
FUZZ_CORPUS ?= build/fuzz-corpus
FUZZ_SECONDS ?= 60
FUZZ_RUNS ?=
FUZZ_TARGETS ?=
fuzz:
	@command -v clang++ >/dev/null || { echo "make fuzz needs clang++ and libFuzzer" \
	  "(Debian: clang libclang-rt-14-dev)" >&2; exit 1; }
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
	  -DLORVIX_FUZZ=ON -DLORVIX_REQUIRE_TESTS=OFF
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_targets
	FUZZ_RUNS=$(FUZZ_RUNS) tests/fuzz/run.sh $(FUZZ_DIR) $(FUZZ_CORPUS) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

format:
	clang-format -i $$(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'tools/*.cpp' \
	  'board/*.cpp' 'board/*.h')

clean:
	rm -rf build
