sowbrook_fuzz(fuzz_metadata_load DEPS vlm_core)
