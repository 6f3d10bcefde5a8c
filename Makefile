# Two commands matter: `make run` (set up, build, start the app) and `make test`
# (set up, build with sanitizers, start the test rigs, run every test). `make fuzz`
# builds the parsers' fuzz targets with clang's libFuzzer and runs each for
# FUZZ_SECONDS (default 60).
JOBS ?= $(shell nproc)
# Many tests spend part of their time waiting (a recording played in real time, a rig
# another test holds), so the suite runs a few more tests than there are cores.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) + 2 )))

.PHONY: bootstrap run test suite bench fuzz build-dev build-release clean

bootstrap:
	bash scripts/bootstrap

build-dev: bootstrap
	cmake --preset dev >/dev/null
	cmake --build --preset dev -j $(JOBS)

build-release: bootstrap
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)

run: build-release
	./build/release/src/quillsong

test: build-dev
	$(MAKE) --no-print-directory suite

# The suite alone, on what the last build left.
suite:
	bash tests/support/with-rigs ctest --preset dev -j $(TEST_JOBS)

bench: build-release
	cmake --build --preset release --target benchmarks -j $(JOBS)
	bash tests/support/with-rigs bash bench/run

fuzz:
	bash scripts/bootstrap --fuzz
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz --target fuzzers -j $(JOBS)
	bash tests/fuzz/run

clean:
	rm -rf build
