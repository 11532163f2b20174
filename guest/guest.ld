/* Layout of our guest programs: one loadable image starting at __guest_base, with the
   console's import and module-info sections kept in place for the loader. */
ENTRY(_start)
PHDRS { image PT_LOAD; }
SECTIONS
{
  . = __guest_base;
  .text : { KEEP(*(.text.start)) *(.text .text.*) } :image
  .sceStub.text : { KEEP(*(.sceStub.text .sceStub.text.*)) }
  .lib.ent : { KEEP(*(.lib.ent)) }
  .lib.stub : { KEEP(*(SORT(.lib.stub.*))) KEEP(*(.lib.stub)) }
  .rodata.sceModuleInfo : { KEEP(*(.rodata.sceModuleInfo)) }
  .rodata.sceNid : { KEEP(*(SORT(.rodata.sceNid.*))) KEEP(*(.rodata.sceNid)) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) *(.sdata .sdata.*) }
  .bss : { __bss_start = .; *(.sbss .sbss.*) *(.bss .bss.*) *(COMMON) __bss_end = .; }
  /DISCARD/ : { *(.reginfo) *(.MIPS.abiflags) *(.MIPS.options) *(.comment) *(.gnu.attributes)
                *(.pdr) *(.note*) *(.eh_frame*) }
}
