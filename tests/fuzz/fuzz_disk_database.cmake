sowbrook_fuzz(fuzz_disk_database DEPS vlm_disk)
