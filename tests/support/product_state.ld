/* The product's writable data (every object of the product libraries,
   libfwp_*.a) gathered into one output section, so that the in-process
   test machine can give each boot the state a freshly loaded image has
   (tests/support/product_state.cpp). A -T script's input-section rules
   take precedence over the default script's, so .data and .bss of the
   product land here. */
SECTIONS
{
  .fwp_state : ALIGN(64)
  {
    __fwp_state_start = .;
    *libfwp_*.a:*(.data .data.* .bss .bss.*)
    __fwp_state_end = .;
  }
}
INSERT AFTER .data;
