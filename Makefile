BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all bootstrap configure build run test unit e2e editors-test vsix bench soak tsan install package fuzz clean

all: build

bootstrap:
	@bash scripts/bootstrap.sh

configure: bootstrap
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELO_WARNINGS_AS_ERRORS=ON >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The main job: a scripted editor session over examples/. It needs only the
# server (and the end-to-end client packages, which bootstrap installs).
run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target kelo-lsp
	@bash scripts/run-examples.sh $(BUILD)

unit: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

e2e: build
	@if [ -d tests/e2e ] && [ -f tests/e2e/package.json ]; then \
	  KELO_LSP_BIN=$(CURDIR)/$(BUILD)/src/kelo_lsp/kelo-lsp node --test tests/e2e/; fi

# The VS Code extension: grammar scope assertions on editors/vscode/tests/*.kelo,
# and the settings that decide how it starts the server.
editors-test: bootstrap
	@cd editors/vscode && npx --no-install vscode-tmgrammar-test -c -g syntaxes/kelo.tmLanguage.json 'tests/*.kelo'
	@cd editors/vscode && node --test test/

# The VS Code extension as an installable package: $(BUILD)/kelo.vsix.
vsix: bootstrap
	@mkdir -p $(BUILD)
	@cd editors/vscode && npx --no-install vsce package --skip-license --allow-missing-repository -o $(CURDIR)/$(BUILD)/kelo.vsix

test: unit e2e editors-test

# One server process under thousands of random edits, opens, closes and
# requests for SOAK_SECONDS; SOAK_SEED replays a run (tests/soak/soak.mjs).
SOAK_SECONDS ?= 240
soak: configure
	@cmake --build $(BUILD) -j $(JOBS) --target kelo-lsp
	@KELO_LSP_BIN=$(CURDIR)/$(BUILD)/src/kelo_lsp/kelo-lsp SOAK_SECONDS=$(SOAK_SECONDS) node tests/soak/soak.mjs

# The server under ThreadSanitizer, driven by the end-to-end tests where its
# threads meet and by a short soak on a smaller large document. A data race
# ends the server with exit code 66, which fails them.
TSAN_BUILD ?= build-tsan
TSAN_E2E ?= concurrency documents large-document robustness lifecycle
TSAN_ENV = TSAN_OPTIONS="halt_on_error=1 exitcode=66" KELO_LSP_BIN=$(CURDIR)/$(TSAN_BUILD)/src/kelo_lsp/kelo-lsp
tsan: bootstrap
	@cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELO_TSAN=ON \
	  -DKELO_BUILD_TESTS=OFF -DKELO_BUILD_BENCH=OFF -DKELO_WARNINGS_AS_ERRORS=ON >/dev/null
	@cmake --build $(TSAN_BUILD) -j $(JOBS) --target kelo-lsp
	@cd tests/e2e && $(TSAN_ENV) KELO_E2E_SLOWDOWN=5 node --test $(TSAN_E2E:%=%.test.mjs)
	@$(TSAN_ENV) SOAK_SECONDS=30 SOAK_BIG_LINES=5000 SOAK_MAX_GROWTH=1 node tests/soak/soak.mjs

# Every fuzz target for FUZZ_SECONDS on the repository's inputs, built with
# clang into build-fuzz; a finding stops the run (fuzz/run.sh).
FUZZ_SECONDS ?= 600
fuzz: bootstrap
	@bash fuzz/run.sh $(FUZZ_SECONDS) build-fuzz

# kelo-lsp and kelo into $(PREFIX)/bin.
PREFIX ?= /usr/local
install: configure
	@cmake --build $(BUILD) -j $(JOBS) --target kelo-lsp kelo
	@cmake --install $(BUILD) --prefix $(PREFIX)

# Both programs as a Debian package: $(BUILD)/kelo-lsp_<version>_<arch>.deb.
package: configure
	@cmake --build $(BUILD) -j $(JOBS) --target kelo-lsp kelo
	@cd $(BUILD) && cpack -G DEB

bench: build
	@for b in $(BUILD)/bench/*_bench; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf $(BUILD) build-asan $(TSAN_BUILD) build-clang build-fuzz
