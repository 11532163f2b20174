# The two overlay images, embedded in the guest program that loads them.
    .section .rodata
    .balign 4
    .globl sum_task_image, sum_task_image_end, other_task_image, other_task_image_end
sum_task_image:
    .incbin SUM_TASK_IMAGE
sum_task_image_end:
    .balign 4
other_task_image:
    .incbin OTHER_TASK_IMAGE
other_task_image_end:
