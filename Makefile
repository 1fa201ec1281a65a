# make run   builds and plays the show (a window with music where there is a display,
#            otherwise a video of the whole show)
# make test  builds and runs the tests
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
JOBS ?= $(shell nproc)
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo Ninja || echo "Unix Makefiles")

# Debian packages the build, the tests and the recording use.
PACKAGES := g++ clang cmake ninja-build pkg-config libsdl2-dev zlib1g-dev libgtest-dev \
            libgmock-dev libbenchmark-dev libgif-dev libpng-dev libclang-rt-14-dev ffmpeg \
            openmpt123 xvfb xauth imagemagick python3-pil libhwy-dev

.PHONY: all deps build run test test-sanitize bench clean

all: build

deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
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
	cmake -S . -B $(BUILD) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=Release

build: deps $(BUILD)/$(if $(filter Ninja,$(GENERATOR)),build.ninja,Makefile)
	cmake --build $(BUILD) -j $(JOBS)

# Without a display the show is recorded instead, to $(BUILD)/$(RECORDING).
RECORDING ?= quenmar.mkv
run: build
	@cd $(BUILD) && export ULTRASND="$${ULTRASND:-240,3,3,5,5}"; \
	if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  ./quenmar.exe --gus $(ARGS); \
	else \
	  echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): recording the show instead."; \
	  ./quenmar.exe --gus --record $(RECORDING) $(ARGS) && \
	  echo "The video of the show is $(abspath $(BUILD))/$(RECORDING)"; \
	fi

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

# The tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQUENMAR_SANITIZE=ON -DQUENMAR_BENCH=OFF
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && ctest --output-on-failure -j $(JOBS) -LE e2e $(CTEST_ARGS)

bench: build
	@for b in $(BUILD)/bench/bench_*; do echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD)
