# The Windows builds: rpkg.exe and the DLL, 32-bit and 64-bit, cross-built with mingw-w64; the
# DLLs' export checks and the tests under Wine, the command-line cases included (test-windows);
# and the release folders (dist).
#
# tests/windows/setup.sh installs whatever is missing (the cross compilers, Wine's loaders and,
# where this machine cannot run 32-bit x86 code, qemu-i386 from bookworm-backports registered with
# binfmt_misc); it checks first, so a second run installs nothing.

WINDOWS_PRESETS := win32 win64

.PHONY: windows-deps build-windows test-windows dist test-dist

windows-deps:
	@start=$$SECONDS; bash tests/windows/setup.sh; \
	  echo "windows-deps: $$((SECONDS - start)) s"

# Both cross builds: rpkg.exe, the library, the test host and the tests of each.
build-windows: windows-deps
	@for preset in $(WINDOWS_PRESETS); do \
	  start=$$SECONDS; \
	  cmake --preset $$preset >/dev/null && cmake --build --preset $$preset || exit 1; \
	  echo "build-windows: $$preset built in $$((SECONDS - start)) s"; \
	done

# Every build's tests under Wine; both run even when the first fails. A test that fails is run
# once more: on a loaded machine Wine now and then loses a process's output or its exit (an
# empty stdout and stderr with exit 1, or ld.so's "Inconsistency detected" at exit) while the
# same case passes alone; a fault of the program fails both runs.
test-windows: build-windows
	@status=0; for preset in $(WINDOWS_PRESETS); do \
	  start=$$SECONDS; \
	  ctest --preset $$preset --repeat until-pass:2 || status=1; \
	  echo "test-windows: $$preset tests ran in $$((SECONDS - start)) s"; \
	done; exit $$status

# The rpkg command for Linux, and for each Windows build rpkg.exe, the DLL and the test host
# (rpkg-host.exe), without their debug information, and the command reference (reference.txt,
# where Windows has no manual page); then the versioned release archives of them and their SHA256SUMS
# (packaging/make-archives.sh, whose zips rpkg pack's zip writer writes: build/rpkg-zip).
dist: build windows-deps
	mkdir -p dist/linux dist/win32 dist/win64
	cp build/rpkg build/rpkg.1 build/rpkg.bash dist/linux/
	@for preset in $(WINDOWS_PRESETS); do \
	  triple=$$([ $$preset = win32 ] && echo i686 || echo x86_64)-w64-mingw32; \
	  cmake --preset $$preset >/dev/null && \
	  cmake --build --preset $$preset --target rpkgpatch rpkg-host rpkg || exit 1; \
	  cp build-$$preset/bin/rpkg.exe build-$$preset/bin/rpkgpatch.dll build-$$preset/bin/rpkg-host.exe dist/$$preset/ || exit 1; \
	  SOURCE_DATE_EPOCH=0 $$triple-strip --strip-debug dist/$$preset/rpkg.exe dist/$$preset/rpkgpatch.dll dist/$$preset/rpkg-host.exe || exit 1; \
	  build/rpkg help --markdown | sed 's/$$/\r/' >dist/$$preset/reference.txt || exit 1; \
	done
	@ls -l dist/linux dist/win32 dist/win64
	cmake --build --preset default --target rpkg-zip
	bash packaging/make-archives.sh build build-win32 build-win64 dist

# The release archives of the builds make test has made: packed twice to the same bytes, unpacked,
# and their programs run on the sample (the Windows ones under Wine).
test-dist: build build-windows
	cmake --build --preset default --target rpkg-zip
	@start=$$SECONDS; bash tests/dist/check-archives.sh build build-win32 build-win64 build/dist-check || exit 1; \
	  echo "test-dist: $$((SECONDS - start)) s"
