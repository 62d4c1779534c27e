sowbrook_fuzz(fuzz_page_map_load DEPS vlm_disk)
