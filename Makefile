# make run   builds and plays the show (a window with music where there is a display,
#            otherwise a video of the whole show)
# make test  builds and runs the tests
# make install PREFIX=DIR  installs the program, its man page, desktop file and icons
# make web   builds the show's web page into build-web/ (serve it: make serve-web)
# make fuzz SECONDS=N  fuzzes every fuzz target for N seconds (clang, libFuzzer, ASan+UBSan)
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
WEB_BUILD ?= build-web
FUZZ_BUILD ?= build-fuzz
JOBS ?= $(shell nproc)
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo Ninja || echo "Unix Makefiles")

# Debian packages the build, the tests and the recording use.
PACKAGES := g++ clang cmake ninja-build pkg-config libsdl2-dev zlib1g-dev libgtest-dev \
            libgmock-dev libbenchmark-dev clang-format libgif-dev libpng-dev libclang-rt-14-dev \
            ffmpeg openmpt123 xvfb xauth imagemagick python3-pil emscripten chromium \
            chromium-driver nodejs npm procps desktop-file-utils groff-base man-db libhwy-dev

.PHONY: all deps build run install test test-sanitize fuzz bench clean web serve-web

all: build

# A package counts as there when it is installed or an installed package provides it (npm comes
# with some builds of nodejs).
deps:
	@provided=" $$(dpkg-query -W -f='$${db:Status-Abbrev}|$${Provides}\n' | sed -n 's/^ii *|//p' | \
	  sed 's/([^)]*)//g' | tr ',\n' '  ') "; \
	missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || \
	    case "$$provided" in *" $$p "*) ;; *) missing="$$missing $$p";; esac; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing:$$missing"; apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then \
	    echo "Installing:$$missing"; sudo apt-get update -qq && sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  else \
	    echo "Please install these Debian packages first:"; echo "  sudo apt-get install$$missing"; exit 1; \
	  fi; \
	fi

$(BUILD)/build.ninja $(BUILD)/Makefile: | deps
	cmake -S . -B $(BUILD) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=Release \
	  -DQUENMAR_WEB_BUILD=$(abspath $(WEB_BUILD))

build: deps $(BUILD)/$(if $(filter Ninja,$(GENERATOR)),build.ninja,Makefile)
	cmake --build $(BUILD) -j $(JOBS)

# Only the program is built. Without a display that opens, the show is recorded instead, to
# $(RECORDING) in the folder make was started from.
RECORDING ?= quenmar.mp4
PREFIX ?= /usr/local
run: deps $(BUILD)/$(if $(filter Ninja,$(GENERATOR)),build.ninja,Makefile)
	cmake --build $(BUILD) -j $(JOBS) --target quenmar
	@export ULTRASND="$${ULTRASND:-240,3,3,5,5}"; \
	if why=$$($(BUILD)/quenmar.exe --check-display 2>&1); then \
	  $(BUILD)/quenmar.exe --gus $(ARGS); \
	else \
	  echo "$$why" | sed -n 's/^quenmar: \(.*\); --headless or --record run without one$$/\1/p'; \
	  echo "No window: recording the show instead."; \
	  $(BUILD)/quenmar.exe --gus --record $(RECORDING) $(ARGS); \
	fi

install: deps $(BUILD)/$(if $(filter Ninja,$(GENERATOR)),build.ninja,Makefile)
	cmake --build $(BUILD) -j $(JOBS) --target quenmar quenmar_icons
	cmake --install $(BUILD) --prefix $(abspath $(PREFIX))

test: build web
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

# The tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQUENMAR_SANITIZE=ON -DQUENMAR_BENCH=OFF
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && ctest --output-on-failure -j $(JOBS) -LE 'e2e|web' $(CTEST_ARGS)

# The fuzz targets (fuzz/), FUZZ_JOBS at a time, each for SECONDS from its corpus in
# $(FUZZ_BUILD)/fuzz/corpus/ (kept from run to run), its seeds and its regression inputs; then
# the figures of each: executions, the rate, the coverage and the findings.
SECONDS ?= 30
FUZZ_JOBS ?= $(JOBS)
fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQUENMAR_FUZZ=ON \
	  -DQUENMAR_TESTS=OFF -DQUENMAR_BENCH=OFF -DQUENMAR_FUZZ_SECONDS=$(SECONDS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	rm -f $(FUZZ_BUILD)/fuzz/summary.txt
	cd $(FUZZ_BUILD) && { ctest --output-on-failure -j $(FUZZ_JOBS) $(CTEST_ARGS); status=$$?; \
	  echo "== fuzzing, $(SECONDS) s each:"; sort fuzz/summary.txt; exit $$status; }

# The page: the show's floors built with emscripten, with the artwork the desktop build
# converted; then the node package the page's tests drive Chromium with (never a browser).
# NODE_PATH: emscripten's optimizer needs the acorn module of Debian's node packages.
WEB_NODE_PATH := /usr/share/nodejs
$(WEB_BUILD)/build.ninja $(WEB_BUILD)/Makefile: | deps
	@command -v emcmake >/dev/null || { echo "make web needs emscripten (Debian: apt-get install emscripten)"; exit 1; }
	NODE_PATH=$(WEB_NODE_PATH) emcmake cmake -S . -B $(WEB_BUILD) -G "$(GENERATOR)" \
	  -DCMAKE_BUILD_TYPE=Release -DQUENMAR_ARTWORK_DIR=$(abspath $(BUILD))/artwork \
	  -DQUENMAR_NODE_PATH=$(WEB_NODE_PATH)

tests/web/node_modules/.package-lock.json: tests/web/package.json tests/web/package-lock.json | deps
	cd tests/web && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci

web: deps $(BUILD)/$(if $(filter Ninja,$(GENERATOR)),build.ninja,Makefile) \
     tests/web/node_modules/.package-lock.json
	cmake --build $(BUILD) -j $(JOBS) --target quenmar_resource_header
	@$(MAKE) --no-print-directory $(WEB_BUILD)/$(if $(filter Ninja,$(GENERATOR)),build.ninja,Makefile)
	NODE_PATH=$(WEB_NODE_PATH) cmake --build $(WEB_BUILD) -j $(JOBS)

# The page on http://127.0.0.1:8000/ (any static server does; so does opening the file).
serve-web: web
	cd $(WEB_BUILD) && python3 -m http.server 8000 --bind 127.0.0.1

bench: build
	@for b in $(BUILD)/bench/bench_*; do echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(WEB_BUILD) $(FUZZ_BUILD)
