/* Module info and imports for guest programs, in the console's own layout.

   Every guest program that the loader should treat as a console module declares one module-info
   record and the system functions it calls:

       #include "module.h"

       MODULE_INFO("my_module", 0x0000, 1, 0);

       IMPORT(IoFileMgrForUser, sceIoOpen, 0x109F50BC);
       IMPORT(IoFileMgrForUser, sceIoClose, 0x810C4BC3);
       IMPORT(ThreadManForUser, sceKernelExitThread, 0xAA73C935);

       int sceIoOpen(const char *path, int flags, int mode);   // prototypes are yours
       int sceIoClose(int fd);

       int main(void) { int fd = sceIoOpen("disc0:/x", 1, 0); return sceIoClose(fd); }

   MODULE_INFO(name, attributes, major, minor)
       The 52-byte record in ".rodata.sceModuleInfo": attributes (u16), version bytes
       {minor, major}, the name (at most 27 characters, NUL-padded to 28 bytes), the gp value
       (_gp) and the bounds of the export table (".lib.ent") and of the import table
       (".lib.stub"). Use it once per program, at file scope.

   IMPORT(module, function, nid)
       At file scope: one import of `function` from `module` (both plain identifiers, written
       without quotes). It emits
         - an 8-byte stub in ".sceStub.text", labelled `function` (a global symbol, so C code
           calls the import by its name; declare the prototype yourself), holding "jr $ra; nop"
           until the runtime binds it;
         - the NID, a u32 in ".rodata.sceNid";
         - a 20-byte import-table entry in ".lib.stub": module-name address, version 0x0011,
           attributes 0x4001, length 5 words, 0 variables, 1 function, NID-table address,
           stub-table address.
       Each import has its own table entry, so imports may be declared in any order and in any
       number of source files; the loader and the runtime key imports by (module, NID, stub).
       A function's NID is the first four bytes of the SHA-1 of its name, read little-endian;
       games built after the names were hidden use other values, so the NID is always given.

   The module names are kept in ".rodata.sceResident" as mergeable strings: one copy per name. */
#ifndef GUEST_MODULE_H
#define GUEST_MODULE_H

#define GUEST_STRINGIFY_(x) #x
#define GUEST_STRINGIFY(x) GUEST_STRINGIFY_(x)

/* Bounds of the two tables, defined by the linker script. */
extern char __lib_ent_top[], __lib_ent_bottom[], __lib_stub_top[], __lib_stub_bottom[];
extern char _gp[];

struct guest_module_info {
    unsigned short attributes;
    unsigned char version[2]; /* {minor, major} */
    char name[28];
    void* gp;
    void* exports_start;
    void* exports_end;
    void* imports_start;
    void* imports_end;
};

#define MODULE_INFO(name_text, attributes_value, major, minor)                        \
    _Static_assert(sizeof(name_text) <= 28, "module name longer than 27 characters"); \
    __attribute__((section(".rodata.sceModuleInfo"), used, aligned(4)))               \
    const struct guest_module_info guest_module_info = {                              \
        (attributes_value), {(minor), (major)}, name_text,      _gp,                  \
        __lib_ent_top,      __lib_ent_bottom,   __lib_stub_top, __lib_stub_bottom}

/* One import: stub, NID and table entry. Top-level assembly, so it expands at file scope. */
#define IMPORT(module, function, nid) \
    __asm__(                                                                                     \
        ".pushsection .rodata.sceResident,\"aMS\",@progbits,1\n"                                 \
        "__import_name_" #function ": .asciz \"" #module "\"\n"                                  \
        ".popsection\n"                                                                          \
        ".pushsection .rodata.sceNid,\"a\",@progbits\n"                                          \
        ".balign 4\n"                                                                            \
        "__import_nid_" #function ": .word " GUEST_STRINGIFY(nid) "\n"                           \
        ".popsection\n"                                                                          \
        ".pushsection .sceStub.text,\"ax\",@progbits\n"                                          \
        ".balign 4\n"                                                                            \
        ".globl " #function "\n"                                                                 \
        ".type " #function ", @function\n"                                                       \
        #function ":\n"                                                                          \
        ".set push\n.set noreorder\n"                                                            \
        "jr $ra\n"                                                                               \
        "nop\n"                                                                                  \
        ".set pop\n"                                                                             \
        ".size " #function ", 8\n"                                                               \
        ".popsection\n"                                                                          \
        ".pushsection .lib.stub,\"a\",@progbits\n"                                               \
        ".balign 4\n"                                                                            \
        ".word __import_name_" #function "\n"                                                    \
        ".hword 0x0011, 0x4001\n"                                                                \
        ".byte 5, 0\n"                                                                           \
        ".hword 1\n"                                                                             \
        ".word __import_nid_" #function "\n"                                                     \
        ".word " #function "\n"                                                                  \
        ".popsection\n")

#endif
