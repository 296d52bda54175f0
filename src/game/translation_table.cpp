namespace bf::game { int translation_table_placeholder; }
