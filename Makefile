# The two commands of the README:
#   make demo    install what is missing, build, run the monitor on a virtual line
#   make check   install what is missing, build, run every test (normal + ASan/UBSan)
# and, beside them: make bench (benchmarks), make screenshots (README images).

JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
BUILD   ?= build
ASAN    ?= build-asan
SUDO    := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

# Debian 12 packages the build, the tests and the demo need.
PKGS := cmake make g++ pkg-config \
        qt6-base-dev qt6-translations-l10n libgl-dev \
        libtomlplusplus-dev libgtest-dev libgmock-dev libbenchmark-dev \
        xvfb xauth fonts-dejavu-core libx11-dev

.PHONY: all deps build build-asan check demo bench clean screenshots

all: build

deps:
	@missing=$$(for p in $(PKGS); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; \
	  done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	fi

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps
	cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DRTE_SANITIZE=ON -DRTE_BUILD_BENCH=OFF
	cmake --build $(ASAN) -j $(JOBS)

check: build build-asan
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(ASAN) && ctest --output-on-failure -j $(JOBS)

demo: build
	scripts/demo.sh $(BUILD)

bench: build
	bench/run_all.sh $(BUILD)

screenshots: build
	scripts/screenshots.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN)
