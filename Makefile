# Brask: `make run` sets up, builds and starts the program; `make test` sets up and runs every test.
SHELL := /bin/bash
.DEFAULT_GOAL := run

ROOT := $(CURDIR)
# A Node brought by the set-up (only when the system's is missing or too old) comes first.
export PATH := $(ROOT)/tools/node/bin:$(PATH)
# Let ccache share objects between checkouts in different folders.
export CCACHE_BASEDIR := $(ROOT)
export CCACHE_NOHASHDIR := true

# Line tables are enough for the program's own backtraces, at a fraction of full debug information's build time.
CMAKE_FLAGS := -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
FUZZ_SECONDS ?= 4

# How many of one kind run at once: $(2) per core this run may use (nproc honours taskset), and no more
# than the memory now free holds at $(1) MB each; at least one.
NPROC := $(shell nproc)
MEM_MB := $(shell awk '/^MemAvailable:/ {print int($$2 / 1024)}' /proc/meminfo)
jobs = $(shell n=$$(( $(NPROC) * $(2) )); m=$$(( $(MEM_MB) / $(1) )); [ $$m -lt $$n ] && n=$$m; [ $$n -lt 1 ] && n=1; echo $$n)
# A sanitised test binary's link holds far more memory than a compile; a test file of the real program
# runs it with its web processes and driver; a browser test file one chromium. Test files spend most of
# their time waiting for a page, a driver or a game, so two share a core.
LINK_JOBS ?= $(call jobs,1500,1)
E2E_JOBS ?= $(call jobs,1200,2)
BROWSER_JOBS ?= $(call jobs,800,2)
CMAKE_FLAGS += -DBRASK_LINK_JOBS=$(LINK_JOBS)

.PHONY: run test setup setup-test ui build build-tests build-fuzz test-layers test-cpp test-ui test-browser test-e2e test-loaded test-fuzz bench clean

# `make test` checks the set-up once (SETUP_DONE), not again in each of its steps.
setup:
	@[ -n "$(SETUP_DONE)" ] || bash tools/setup.sh
	@$(MAKE) --no-print-directory ui/node_modules/.stamp

setup-test:
	@[ -n "$(SETUP_DONE)" ] || bash tools/setup.sh --test
	@$(MAKE) --no-print-directory ui/node_modules/.stamp

ui/node_modules/.stamp: ui/package-lock.json
	cd ui && npm ci --no-audit --no-fund
	@touch $@

# The page is built once and again only when its sources change: the app, its end-to-end tests and the
# browser tests all ask for it.
UI_INPUTS := $(shell find ui/src ui/index.html ui/vite.config.ts ui/tsconfig.json ui/package.json 2>/dev/null)
ui/dist/index.html: ui/node_modules/.stamp $(UI_INPUTS)
	cd ui && npm run build
	@touch $@

ui: setup
	@$(MAKE) --no-print-directory ui/dist/index.html

# The desktop program and the developer tools, embedding ui/dist.
build: ui
	cmake -S . -B build $(CMAKE_FLAGS) -DBRASK_TESTS=OFF
	cmake --build build

run: build
	./build/brask

# The unit tests, built once under AddressSanitizer and UndefinedBehaviorSanitizer, with the program and
# its tools from the same objects, so `make test` runs its end-to-end tests on a sanitised program and
# compiles the sources once.
build-tests: setup-test ui
	cmake -S . -B build-tests $(CMAKE_FLAGS) -DBRASK_APP=ON -DBRASK_SANITIZE=ON
	cmake --build build-tests

build-fuzz: setup-test
	CC=clang CXX=clang++ cmake -S . -B build-fuzz $(CMAKE_FLAGS) -DBRASK_FUZZ=ON
	cmake --build build-fuzz --target brask_fuzzers

test-cpp: build-tests
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir build-tests --output-on-failure -j $$(nproc)

# The page's build (ui) has type-checked the same sources already.
test-ui: setup-test ui
	cd ui && npx vitest run

# The harness page is built once for all files; the files run side by side, each with its own chromium,
# server port and folders.
test-browser: ui
	@if ls ui/tests/browser/*.test.mjs >/dev/null 2>&1; then \
	  cd ui && node tests/browser/build-harness.mjs ../build-harness && \
	  BRASK_HARNESS_DIR=$(ROOT)/build-harness node --test --test-concurrency=$(BROWSER_JOBS) tests/browser/; fi

# Files run side by side, each with an Xvfb display, program port, game server port and HOME of its own.
# E2E_TREE names the build tree whose program they start: `build` alone, the sanitised one in `make test`
# (GTK's and GLib's allocations that live until exit are not leaks of ours, so leak checks are off).
E2E_TREE ?= build
test-e2e: setup-test $(E2E_TREE)
	@if ls tests/e2e/*.test.mjs >/dev/null 2>&1; then \
	  BRASK_BINARY=$(ROOT)/$(E2E_TREE)/brask ASAN_OPTIONS=detect_leaks=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  node --test --import ./tests/e2e/display.mjs --test-concurrency=$(E2E_JOBS) tests/e2e/; fi

# The browser and end-to-end suites as a starved machine runs them: pinned to two cores beside four busy
# loops on the same cores (tools/loaded.sh; LOADED_CORES, LOADED_LOOPS and LOADED_SUITES choose otherwise).
# What they need is built first, at full speed; the suites then size their side-by-side files by the two cores.
LOADED_SUITES ?= test-browser test-e2e
test-loaded: setup-test ui $(if $(filter test-e2e,$(LOADED_SUITES)),$(E2E_TREE))
	bash tools/loaded.sh $(MAKE) --no-print-directory SETUP_DONE=1 $(LOADED_SUITES)

# Each fuzz target runs briefly on its seed corpus, when it has one; one target per core at a time, each
# printing its last lines when it ends, and every failure named at the end.
test-fuzz: build-fuzz
	@find build-fuzz/fuzz -maxdepth 1 -type f -executable | sort | xargs -P $(NPROC) -I{} bash -c ' \
	  f={}; name=$$(basename $$f); corpus=tests/fuzz/corpus/$$name; mkdir -p build-fuzz/corpus/$$name; \
	  out=$$("$$f" -max_total_time=$(FUZZ_SECONDS) -print_final_stats=0 build-fuzz/corpus/$$name \
	    $$( [ -d $$corpus ] && echo $$corpus ) 2>&1); status=$$?; \
	  printf "fuzz: %s\n%s\n" $$name "$$(tail -n 2 <<< "$$out")"; \
	  [ $$status -eq 0 ] || { printf "%s\n" "$$out" | tail -n 60; echo "fuzz: $$name FAILED"; exit 1; }'

# No include or page import runs upward through the layers of docs/ARCHITECTURE.md; no page module
# imports itself back. The check's own tests run first, on small trees of their own.
test-layers:
	node --test tools/layers.test.mjs
	node tools/layers.mjs

# Every step in turn, then how long each took (also when one failed), so a slow step shows in every log:
# its wall time and the processor time its processes used (on a loaded machine the two tell apart a step
# that works from one that waits for a core).
TEST_STEPS := setup-test test-layers ui build-tests test-cpp test-ui test-browser test-e2e build-fuzz test-fuzz
test:
	@times=(); status=0; start=$$(date +%s); took=$$(mktemp); TIMEFORMAT='%0R %0U %0S'; \
	mmss() { printf '%3d:%02d' $$(($$1 / 60)) $$(($$1 % 60)); }; \
	for step in $(TEST_STEPS); do \
	  { time { $(MAKE) --no-print-directory E2E_TREE=build-tests SETUP_DONE=$$([ $$step = setup-test ] || echo 1) $$step 2>&3 || status=$$?; }; } 3>&2 2>"$$took"; \
	  read -r wall user sys < "$$took"; \
	  times+=("$$(printf '  %-14s %s   %s' $$step "$$(mmss $$wall)" "$$(mmss $$((user + sys)))")$$([ $$status -eq 0 ] || echo '  FAILED; later steps not run')"); \
	  [ $$status -eq 0 ] || break; \
	done; \
	rm -f "$$took"; s=$$(( $$(date +%s) - start )); \
	echo; echo "make test: time per step ($$(nproc) cores, load $$(cut -d' ' -f1-3 /proc/loadavg))"; \
	printf '  %-14s %6s   %6s\n' step wall cpu; printf '%s\n' "$${times[@]}"; printf '  %-14s %s\n' total "$$(mmss $$s)"; \
	exit $$status

# The Google Benchmark programs, then start-up time and memory of the real program under Xvfb.
bench: build
	cmake -S . -B build-bench $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release -DBRASK_APP=OFF -DBRASK_TESTS=OFF -DBRASK_BENCH=ON
	cmake --build build-bench
	@for b in build-bench/bench/*; do if [ -f "$$b" ] && [ -x "$$b" ]; then "$$b" || exit 1; fi; done
	xvfb-run -a -s "-screen 0 1280x800x24" node bench/footprint/footprint.mjs

clean:
	rm -rf build build-tests build-fuzz build-bench build-harness ui/dist
