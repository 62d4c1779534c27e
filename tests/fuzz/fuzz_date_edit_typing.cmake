sowbrook_fuzz(fuzz_date_edit_typing DEPS sdi_date sdi_controls Qt6::Widgets)
