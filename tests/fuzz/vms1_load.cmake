sowbrook_fuzz(vms1_load DEPS vlm_core)
