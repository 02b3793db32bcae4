// The opening book, embedded unchanged from data/book.bin (little-endian 32-bit words). The
// assembler copies the file, so its size costs no compile time; the same bytes go into the ELF
// and the PE/COFF object.
#ifdef __ELF__
        .section .rodata
#else
        .section .rdata,"dr"
#endif
        .balign 16
        .globl lorvix_book_data
#ifdef __ELF__
        .type lorvix_book_data, @object
#endif
lorvix_book_data:
        .incbin LORVIX_BOOK_FILE
lorvix_book_data_end:
#ifdef __ELF__
        .size lorvix_book_data, lorvix_book_data_end - lorvix_book_data
#endif
        .balign 8
        .globl lorvix_book_size
#ifdef __ELF__
        .type lorvix_book_size, @object
#endif
lorvix_book_size:
        .quad lorvix_book_data_end - lorvix_book_data
#ifdef __ELF__
        .size lorvix_book_size, 8
        .section .note.GNU-stack,"",@progbits
#endif
