sowbrook_fuzz(fuzz_disk_open DEPS vlm_disk)
