# Two entry points for a newcomer: `make run` and `make test`.
# Build output goes to stderr so that stdout of `make run` belongs to the protocol.
RELEASE_DIR := build/release
SANITIZE_DIR := build/sanitize
THREAD_DIR := build/thread
# The tests that drive the engine's two threads against each other (protocol, stress, garbage,
# managers, a stuck worker), for the ThreadSanitizer build.
THREAD_TESTS := Protocol|ManagerStyles|HeldFolderLock|LearningHazards
JOBS ?= 2

.PHONY: run build test test-release test-sanitize test-thread bench book format clean

build:
	@cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release 1>&2
	@cmake --build $(RELEASE_DIR) -j $(JOBS) 1>&2

run: build
	@exec ./$(RELEASE_DIR)/pbrain-lorvix

test: test-release test-sanitize test-thread

test-release: build
	ctest --test-dir $(RELEASE_DIR) --output-on-failure -j $(JOBS)

test-sanitize:
	cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLORVIX_SANITIZE=ON
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(SANITIZE_DIR) --output-on-failure -j $(JOBS)

# A race report ends the engine (halt_on_error) with status 66, which fails its test.
test-thread:
	cmake -S . -B $(THREAD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLORVIX_THREAD_SANITIZE=ON
	cmake --build $(THREAD_DIR) -j $(JOBS) --target pbrain-lorvix lorvix_tests
	TSAN_OPTIONS=halt_on_error=1 \
	  ctest --test-dir $(THREAD_DIR) --output-on-failure -j $(JOBS) -R '$(THREAD_TESTS)'

bench: build
	@for b in $(RELEASE_DIR)/*_bench; do [ -x "$$b" ] && "$$b"; done; \
	[ -x $(RELEASE_DIR)/bench ] && $(RELEASE_DIR)/bench || true

# Rebuilds data/book.bin from the game records in data/games (needs xz), then the engine with it.
# A game file NAME.txt.xz takes its opening lengths from NAME.opening-len.txt.xz if present.
BOOK_GAMES_DIR := $(RELEASE_DIR)/book-games
BOOK_PAIRS := 393054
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

format:
	clang-format -i $$(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'tools/*.cpp')

clean:
	rm -rf build
