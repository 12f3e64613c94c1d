.PHONY: test-windows dist
test-windows:
	@echo "Windows tests: not set up yet"
dist: build
	mkdir -p dist/linux && cp build/rpkg dist/linux/
