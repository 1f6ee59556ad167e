# printfloat as the game's compiler lays it out for the console's 64-bit registers: a double
# travels whole in one register (a0 in, a1 for the second operand of the soft-double routines),
# loaded from the data with ld. The lower bound is kept in s2 across the first loop; 10.0 and
# 1.0 are constants of the data too. The soft-double routines and kprintf are stubs of their own,
# so that the executable names them.
	.set	noreorder
	.set	gp=64
	.text

	.globl	dpcmp
	.type	dpcmp, @function
dpcmp:	jr	$31
	move	$2, $0
	.size	dpcmp, .-dpcmp
	.globl	dpsub
	.type	dpsub, @function
dpsub:	jr	$31
	move	$2, $0
	.size	dpsub, .-dpsub
	.globl	dpmul
	.type	dpmul, @function
dpmul:	jr	$31
	move	$2, $0
	.size	dpmul, .-dpmul
	.globl	dpdiv
	.type	dpdiv, @function
dpdiv:	jr	$31
	move	$2, $0
	.size	dpdiv, .-dpdiv
	.globl	__fixunsdfdi
	.type	__fixunsdfdi, @function
__fixunsdfdi:
	jr	$31
	move	$2, $0
	.size	__fixunsdfdi, .-__fixunsdfdi
	.globl	ftoi
	.type	ftoi, @function
ftoi:	jr	$31
	move	$2, $0
	.size	ftoi, .-ftoi
	.globl	kprintf
	.type	kprintf, @function
kprintf:
	jr	$31
	move	$2, $0
	.size	kprintf, .-kprintf
	.globl	_putchar
	.type	_putchar, @function
_putchar:
	jr	$31
	nop
	.size	_putchar, .-_putchar

	.globl	printfloat
	.type	printfloat, @function
printfloat:
	addiu	$29, $29, -48
	sd	$31, 32($29)
	sd	$18, 16($29)
	sd	$17, 8($29)
	sd	$16, 0($29)
	daddu	$16, $4, $0		# x
	daddu	$17, $0, $0		# the exponent
	jal	dpcmp
	daddu	$5, $0, $0		# x against 0.0
	bgez	$2, .Lpositive
	nop
	jal	_putchar
	li	$4, 45
	daddu	$4, $0, $0
	jal	dpsub
	daddu	$5, $16, $0
	daddu	$16, $2, $0
.Lpositive:
	lui	$18, %hi(pf_lower_bound)
	b	.Ltest_low
	ld	$18, %lo(pf_lower_bound)($18)
.Lmul:
	lui	$5, %hi(pf_ten)
	ld	$5, %lo(pf_ten)($5)
	jal	dpmul
	daddu	$4, $16, $0
	daddu	$16, $2, $0
	addiu	$17, $17, -1
.Ltest_low:
	daddu	$4, $16, $0
	jal	dpcmp
	daddu	$5, $18, $0
	bltz	$2, .Lmul
	nop
	b	.Ltest_one
	nop
.Ldiv:
	lui	$5, %hi(pf_ten)
	ld	$5, %lo(pf_ten)($5)
	jal	dpdiv
	daddu	$4, $16, $0
	daddu	$16, $2, $0
	addiu	$17, $17, 1
.Ltest_one:
	lui	$5, %hi(pf_one)
	ld	$5, %lo(pf_one)($5)
	jal	dpcmp
	daddu	$4, $16, $0
	bgez	$2, .Ldiv
	nop
	lui	$5, %hi(pf_scale)
	ld	$5, %lo(pf_scale)($5)
	jal	dpmul
	daddu	$4, $16, $0
	daddu	$16, $2, $0
	jal	__fixunsdfdi
	daddu	$4, $16, $0
	daddu	$18, $2, $0		# the whole part
	jal	ftoi
	daddu	$4, $16, $0
	daddu	$6, $2, $0
	lui	$4, %hi(pf_mantissa_format)
	addiu	$4, $4, %lo(pf_mantissa_format)
	jal	kprintf
	daddu	$5, $18, $0
	bltz	$17, .Lnegative
	lui	$4, %hi(pf_negative_format)
	lui	$4, %hi(pf_exponent_format)
	addiu	$4, $4, %lo(pf_exponent_format)
	jal	kprintf
	daddu	$5, $17, $0
	b	.Lend
	nop
.Lnegative:
	addiu	$4, $4, %lo(pf_negative_format)
	jal	kprintf
	subu	$5, $0, $17
.Lend:
	ld	$31, 32($29)
	ld	$18, 16($29)
	ld	$17, 8($29)
	ld	$16, 0($29)
	jr	$31
	addiu	$29, $29, 48
	.size	printfloat, .-printfloat

	.rdata
	.align	3
	.globl	pf_lower_bound
	.type	pf_lower_bound, @object
pf_lower_bound:	.dword	0x3FB999999999999A	# 0.1
	.size	pf_lower_bound, 8
	.globl	pf_ten
	.type	pf_ten, @object
pf_ten:		.dword	0x4024000000000000	# 10.0
	.size	pf_ten, 8
	.globl	pf_one
	.type	pf_one, @object
pf_one:		.dword	0x3FF0000000000000	# 1.0
	.size	pf_one, 8
	.globl	pf_scale
	.type	pf_scale, @object
pf_scale:	.dword	0x412E848000000000	# 1e6
	.size	pf_scale, 8
	.globl	pf_mantissa_format
	.type	pf_mantissa_format, @object
pf_mantissa_format:	.asciz	"0.%d|%d"
	.size	pf_mantissa_format, .-pf_mantissa_format
	.globl	pf_exponent_format
	.type	pf_exponent_format, @object
pf_exponent_format:	.asciz	"e+%d"
	.size	pf_exponent_format, .-pf_exponent_format
	.globl	pf_negative_format
	.type	pf_negative_format, @object
pf_negative_format:	.asciz	"e-%d"
	.size	pf_negative_format, .-pf_negative_format
