// The opening book, embedded unchanged from data/book.bin (little-endian 32-bit words).
        .section .rodata
        .balign 16
        .globl lorvix_book_data
        .type lorvix_book_data, @object
lorvix_book_data:
        .incbin LORVIX_BOOK_FILE
lorvix_book_data_end:
        .size lorvix_book_data, lorvix_book_data_end - lorvix_book_data
        .balign 8
        .globl lorvix_book_size
        .type lorvix_book_size, @object
lorvix_book_size:
        .quad lorvix_book_data_end - lorvix_book_data
        .size lorvix_book_size, 8

        .section .note.GNU-stack,"",@progbits
