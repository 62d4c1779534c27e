sowbrook_fuzz(fuzz_version_info DEPS platform)
