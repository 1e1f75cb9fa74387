; The static initialiser throws an Error, which arrives wrapped as any
; other exception.
.class public InitThrowsError
.super java/lang/Object
.field public static x I

.method static <clinit>()V
    .limit stack 2
    new java/lang/Error
    dup
    invokespecial java/lang/Error/<init>()V
    athrow
.end method

.method public static run()I
    .limit stack 1
    getstatic InitThrowsError/x I
    ireturn
.end method
