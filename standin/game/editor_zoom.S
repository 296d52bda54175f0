// The editor camera's zoom: float editor_zoom(float offset) takes the zoom the player asks for
// (an offset along the camera's axis, negative metres) and gives the offset the camera reaches.
// Both the camera and its zoom target are held between the far limit (-50) and the near limit
// (-1); the camera follows the nearer of the two.
    movaps %xmm0, %xmm4
    jmp 1f
    game_at 0x7f3dc7
1:  maxss game_zoom_far_limit(%rip), %xmm0
    jmp 2f
    game_at 0x7f3ddb
2:  minss game_zoom_near_limit(%rip), %xmm0
    jmp 3f
    game_at 0x7f3df7
3:  maxss game_zoom_far_limit(%rip), %xmm4
    minss game_zoom_near_limit(%rip), %xmm4
    maxss %xmm4, %xmm0
    ret
