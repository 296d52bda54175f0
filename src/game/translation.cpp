namespace bf::game { int translation_placeholder; }
