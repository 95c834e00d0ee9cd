# The two commands of the README:
#   make demo    install what is missing, build, run the monitor on a virtual line
#   make check   install what is missing, check the formatting, build, run every
#                test (normal, ASan/UBSan, and headless without Qt)
#   make deb     the Debian package of both programs, in build/
# and, beside them: make bench (benchmarks; make bench-deps installs the
# peers they run beside ours), make screenshots (README images),
# make fuzz (the libFuzzer targets, FUZZ_TIME seconds each; check runs it).

JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
BUILD   ?= build
ASAN    ?= build-asan
FUZZ    ?= build-fuzz
NOQT    ?= build-noqt
FUZZ_TIME ?= 30
FUZZ_TARGETS := resource fmt script load frames modbus
SUDO    := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

# Debian 12 packages the build, the tests and the demo need.
PKGS := cmake make g++ pkg-config \
        qt6-base-dev qt6-translations-l10n libgl-dev \
        libtomlplusplus-dev libgtest-dev libgmock-dev libbenchmark-dev \
        xvfb xauth fonts-dejavu-core libx11-dev libxcb1-dev openbox xdotool \
        clang libclang-rt-14-dev clang-format \
        dpkg-dev file tshark \
        python3-pandas libreoffice-calc-nogui \
        qemu-system-x86 busybox-static chromium \
        mbpoll python3-pymodbus python3-serial-asyncio

.PHONY: all deps build build-asan build-fuzz build-noqt vm format-check fuzz check demo bench bench-deps clean screenshots deb

all: build

# Installs those of the packages $(1) that are missing.
define install_missing
	@missing=$$(for p in $(1); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; \
	  done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  $(SUDO) apt-get update -qq && \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $$missing; \
	fi
endef

deps:
	$(call install_missing,$(PKGS))

# The peers the recorder's benchmarks run beside it: for make bench only,
# never needed by the build or the tests.
BENCH_PKGS := jpnevulator socat

bench-deps:
	$(call install_missing,$(BENCH_PKGS))

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps
	cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DRTE_SANITIZE=ON -DRTE_BUILD_BENCH=OFF
	cmake --build $(ASAN) -j $(JOBS)

# clang with libFuzzer, ASan and UBSan; only the fuzz targets and what they need.
build-fuzz: deps
	cmake -S . -B $(FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_COMPILER=clang++ -DRTE_FUZZ=ON
	cmake --build $(FUZZ) -j $(JOBS)

# Headless, with no Qt at all (not even looked for): the engine without
# the window backend, the programs and every test that needs no window.
# Benchmarks off (their window figures need Qt).
build-noqt: deps
	cmake -S . -B $(NOQT) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRTE_QT=OFF \
	  -DRTE_BUILD_BENCH=OFF -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON
	cmake --build $(NOQT) -j $(JOBS)
	sh tests/vm/fetch_kernel.sh $(NOQT)/vm

# The kernel's serial drivers under test in a virtual machine (label vm of
# the build without Qt; docs/vm-tests.md).  build-noqt fetches the kernel.
vm: build-noqt
	cd $(NOQT) && ctest --output-on-failure -L vm -j $(JOBS)

# Every C++ file of the tree as .clang-format has it; a file that drifts
# fails the check and is named.
FORMAT_FILES = $(shell git ls-files '*.cpp' '*.h' 2>/dev/null || \
                 find platform monitor divisor tools tests bench -name '*.cpp' -o -name '*.h')
format-check: deps
	@clang-format --dry-run --Werror $(FORMAT_FILES) && echo "clang-format: clean"

# Each target in turn.  New corpus entries go to a scratch folder in the
# build dir (listed first, so the seed folder in tests/fuzz/ is only read);
# a crash or a broken property fails with the saved input's path.  A
# tests/fuzz/<target>.dict gives the fuzzer the words of its input language.
fuzz: build-fuzz
	@for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ)/corpus/$$t $(FUZZ)/artifacts/$$t; \
	  echo "fuzz_$$t: $(FUZZ_TIME) s"; \
	  dict=; [ -f tests/fuzz/$$t.dict ] && dict=-dict=tests/fuzz/$$t.dict; \
	  if ! $(FUZZ)/bin/fuzz_$$t -max_total_time=$(FUZZ_TIME) -print_final_stats=1 \
	        -artifact_prefix=$(FUZZ)/artifacts/$$t/ $$dict \
	        $(FUZZ)/corpus/$$t tests/fuzz/$$t > $(FUZZ)/fuzz_$$t.log 2>&1; then \
	    tail -n 30 $(FUZZ)/fuzz_$$t.log; \
	    echo "fuzz_$$t failed; input saved as:" \
	      $$(ls -t $(FUZZ)/artifacts/$$t/* 2>/dev/null | head -n 1); \
	    exit 1; \
	  fi; \
	  grep -E '^stat::number_of_executed_units|^Done' $(FUZZ)/fuzz_$$t.log; \
	done

# The format check, the four builds, each build's tests and the fuzzers,
# in that order (scripts/check.sh); its last line says what ran and
# passed, or which step failed first.
check:
	@scripts/check.sh "$(MAKE)" $(BUILD) $(ASAN) $(FUZZ) $(NOQT) $(JOBS)

demo: build
	scripts/demo.sh $(BUILD)

# The Debian package (CPack), left in $(BUILD)/: apt install ./duotap_*.deb
deb: build
	cd $(BUILD) && cpack -G DEB

bench: build bench-deps
	bench/run_all.sh $(BUILD)

screenshots: build
	scripts/screenshots.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN) $(FUZZ) $(NOQT)
