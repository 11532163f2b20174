/* Layout of our guest programs: one loadable image starting at __guest_base, with the
   console's import and module-info sections kept in place for the loader. */
ENTRY(_start)
PHDRS { image PT_LOAD; }
SECTIONS
{
  . = __guest_base;
  .text : { KEEP(*(.text.start)) *(.text .text.*) } :image
  .sceStub.text : { KEEP(*(.sceStub.text .sceStub.text.*)) }
  .lib.ent : { __lib_ent_top = .; KEEP(*(.lib.ent)) __lib_ent_bottom = .; }
  .lib.stub : { __lib_stub_top = .; KEEP(*(SORT(.lib.stub.*))) KEEP(*(.lib.stub)) __lib_stub_bottom = .; }
  .rodata.sceModuleInfo : { KEEP(*(.rodata.sceModuleInfo)) }
  .rodata.sceResident : { *(.rodata.sceResident) }
  .rodata.sceNid : { KEEP(*(SORT(.rodata.sceNid.*))) KEEP(*(.rodata.sceNid)) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) _gp = ALIGN(16) + 0x7FF0; *(.sdata .sdata.*) }
  .bss : { __bss_start = .; *(.sbss .sbss.*) *(.bss .bss.*) *(COMMON) __bss_end = .; }
  /DISCARD/ : { *(.reginfo) *(.MIPS.abiflags) *(.MIPS.options) *(.comment) *(.gnu.attributes)
                *(.pdr) *(.note*) *(.eh_frame*) }
}
