// The pattern network's weights, embedded unchanged from data/net.bin (little-endian). The
// assembler copies the file, so its size costs no compile time; the same bytes go into the ELF
// and the PE/COFF object.
#ifdef __ELF__
        .section .rodata
#else
        .section .rdata,"dr"
#endif
        .balign 16
        .globl lorvix_net_data
#ifdef __ELF__
        .type lorvix_net_data, @object
#endif
lorvix_net_data:
        .incbin LORVIX_NET_FILE
lorvix_net_data_end:
#ifdef __ELF__
        .size lorvix_net_data, lorvix_net_data_end - lorvix_net_data
#endif
        .balign 8
        .globl lorvix_net_size
#ifdef __ELF__
        .type lorvix_net_size, @object
#endif
lorvix_net_size:
        .quad lorvix_net_data_end - lorvix_net_data
#ifdef __ELF__
        .size lorvix_net_size, 8
        .section .note.GNU-stack,"",@progbits
#endif
