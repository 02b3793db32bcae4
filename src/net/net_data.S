// The pattern network's weights, embedded unchanged from the data files (little-endian):
// freestyle's, then each rule's own, empty where a rule has none. The assembler copies the files,
// so their size costs no compile time; the same bytes go into the ELF and the PE/COFF object.
#ifdef __ELF__
        .section .rodata
#define NET_TYPE(name) .type name, @object
#define NET_SIZE(name, bytes) .size name, bytes
#else
        .section .rdata,"dr"
#define NET_TYPE(name)
#define NET_SIZE(name, bytes)
#endif

#define NET_FILE(data, size, end, file) \
        .balign 16; \
        .globl data; \
        NET_TYPE(data); \
data: \
        .incbin file; \
end: \
        NET_SIZE(data, end - data); \
        .balign 8; \
        .globl size; \
        NET_TYPE(size); \
size: \
        .quad end - data; \
        NET_SIZE(size, 8)

NET_FILE(lorvix_net_data, lorvix_net_size, lorvix_net_data_end, LORVIX_NET_FILE)
NET_FILE(lorvix_net_exact_five_data, lorvix_net_exact_five_size, lorvix_net_exact_five_end,
         LORVIX_NET_EXACT_FIVE_FILE)
NET_FILE(lorvix_net_renju_data, lorvix_net_renju_size, lorvix_net_renju_end, LORVIX_NET_RENJU_FILE)
NET_FILE(lorvix_net_caro_data, lorvix_net_caro_size, lorvix_net_caro_end, LORVIX_NET_CARO_FILE)

#ifdef __ELF__
        .section .note.GNU-stack,"",@progbits
#endif
