BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all bootstrap configure build run test unit e2e editors-test vsix bench clean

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

bench: build
	@for b in $(BUILD)/bench/*_bench; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf $(BUILD) build-asan
