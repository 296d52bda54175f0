// Drops a work queue's last list: void face_verified_callee(queue).
#include "vehicle_build.h"
    mov QUEUE_COUNT(%rcx), %eax
    test %eax, %eax
    jz 1f
    dec %eax
    mov %eax, QUEUE_COUNT(%rcx)
1:  ret
