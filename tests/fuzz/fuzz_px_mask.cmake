sowbrook_fuzz(fuzz_px_mask DEPS sdi_controls platform)
