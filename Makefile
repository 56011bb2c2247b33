BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all bootstrap build run test unit e2e bench clean

all: build

bootstrap:
	@bash scripts/bootstrap.sh

build: bootstrap
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELO_WARNINGS_AS_ERRORS=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# The main job: a scripted editor session over examples/.
run: build
	@bash scripts/run-examples.sh $(BUILD)

unit: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

e2e: build
	@if [ -d tests/e2e ] && [ -f tests/e2e/package.json ]; then \
	  KELO_LSP_BIN=$(CURDIR)/$(BUILD)/src/kelo_lsp/kelo-lsp node --test tests/e2e/; fi

test: unit e2e

bench: build
	@for b in $(BUILD)/bench/*_bench; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf $(BUILD) build-asan
