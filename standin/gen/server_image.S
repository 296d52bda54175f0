    .section .game,"xr"
    .fill 0x100,1,0xcc
