// The game's table of block templates: void* template_table_get() gives it, or null while the
// game has none. The driver makes the table (standin_template_table).
    mov standin_template_table(%rip), %rax
    ret
