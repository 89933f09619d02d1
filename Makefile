# The two commands a new user needs: `make run` and `make test`.
JOBS ?= $(shell nproc)
RELEASE_DIR := build/release
TEST_DIR := build/test
# The threaded tests run a second time under ThreadSanitizer, in a build of
# their own that holds only them (and the command-line program they start).
TSAN_DIR := build/tsan
TSAN_TESTS := tst_Thread tst_Http tst_uSourceThread tst_uWork tst_uWorkHttps tst_uWorkNoApp tst_uCheck tst_uChecker tst_cmdCheck tst_MaxMindDB tst_AsnDatabase tst_uHistory tst_CheckWork tst_uActions tst_fMainHistory tst_uServe tst_cmdServe tst_fStatistics tst_uCountryRefresh tst_SingleInstance
TSAN_REGEX := ^($(shell echo $(TSAN_TESTS) | tr ' ' '|'))$$

.PHONY: run test deps build build-test build-tsan test-asan test-tsan bench deb test-deb translations clean

deps:
	@bash scripts/deps.sh

build: deps
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXLUNE_TESTS=OFF
	cmake --build $(RELEASE_DIR) -j $(JOBS)

run: build
	$(RELEASE_DIR)/bin/vexlune

# The benchmarks are built here too: the tests run each once at its smallest
# sizes, so that none rots unseen.
build-test: deps
	cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVEXLUNE_SANITIZE=ON -DVEXLUNE_WERROR=ON -DVEXLUNE_BENCH=ON
	cmake --build $(TEST_DIR) -j $(JOBS)

build-tsan: deps
	cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVEXLUNE_TSAN=ON -DVEXLUNE_WERROR=ON -DVEXLUNE_BENCH=OFF
	cmake --build $(TSAN_DIR) -j $(JOBS) --target $(TSAN_TESTS) vexlune-cli

test-asan: build-test
	cd $(TEST_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

test-tsan: build-tsan
	cd $(TSAN_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) -R '$(TSAN_REGEX)'

test: test-asan test-tsan

# The Debian package, built by dpkg-buildpackage from debian/ into build/deb/.
deb: deps
	bash scripts/build-deb.sh

# lintian, the AppStream data, and the package installed into a clean Debian 12
# root, started there and removed (as root: a chroot).
test-deb: deb
	bash scripts/test-deb.sh

# Brings translations/*.ts up to date with the texts of the sources (lupdate);
# new texts then wait there, unfinished, for their translation.
translations: deps
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXLUNE_TESTS=OFF
	cmake --build $(RELEASE_DIR) --target update_translations

bench: build
	@for b in $(RELEASE_DIR)/bin/bench_*; do echo "== $$b"; $$b || exit 1; done

clean:
	rm -rf build
