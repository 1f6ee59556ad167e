#!/usr/bin/env python3
"""Lists the loops of game/ and runtime/ whose end comes from data and that take nothing per step.

A loop is listed when its condition (a range-for's range; for a loop with no condition, or a
constant true one, the conditions of the ifs in its body) depends on a value read from:
  - guest memory: the access helpers of runtime/core/memory.h (mem_read*, list_word,
    guest_read_bytes, guest_fast_ptr and the other pointers into guest memory), a GuestGlobal or
    GuestArray of runtime/core/guest_global.h;
  - a hardware register (mmio_read*, ee_register, intc_stat, gs_priv_read64, cop0_read, ...);
  - the IOP's memory or registers (iop_read_u*, iop_ram_pointer, iop_ram_run, iop_read_register);
  - a register the guest writes (a field of Ctx) or the IOP writes (a field of IopRegs);
and, from those, everything derived: a packet or tag field decoded from such a word, a local
variable initialised or assigned from one (data flow inside each function, flow-insensitive:
initialisations, assignments, compound assignments, copies by memcpy, variables whose address is
given to a call on such values, range-for variables), the result of any function whose returned
value derives from one (the reader helpers, found by a fixpoint over every function body of the
tree, across translation units), and what callers give a function's pointer and reference
parameters (a packet or buffer handed on; --parameters all: counts by value too).

A listed loop passes when a call in it (condition, step or body) takes its cost from the frame's
work share: work_take or work_take_unseen, or a function that calls one, found transitively over
the call graph of every translation unit (functions are told apart by their qualified name and
parameter types); or when it carries a bound comment, on its own line or alone on the line before:

    // bound: a byte count (the record's u8 entry count)
    // bound: a 16-bit count (the header's u16 number of parts)
    // bound: a fixed table's size (the 64 slots of the actor table)

the text in brackets naming where the bound comes from. A listed loop also passes when it is
paid for before it runs: a take made before it on every path (a statement before it in an
enclosing block, its own init, the condition of an if that holds it), whose result gates the
count that ends it (a guard that leaves when the take fails, a count or span made under it, a
flag the loop tests), that count written nowhere else, and a conjunct of the loop's condition
ending it within the count (an index free of data moved on at each step, or the count's copy
counted down); a take before an outer loop pays for an inner one only over an index that only
grows (see PaidBefore). A 32-bit count, a pointer chain, a walk to
a 0 word and a walk to the end of memory are no bound: such a loop takes its cost per step. Any
other text after "bound:" is refused as a malformed bound comment. Nor is a cycle check
(LoopCheck, runtime/core/loop_check.h): it ends a walk that comes back, not a long one.

The translation units are read from a compile_commands.json (the build's, --build, by default
build/release; with --configure, a build directory of the check's own is configured for it) and
parsed in parallel by libclang (Debian's python3-clang-14). Output: each failing loop as
file:line with its function and why it was listed, then one summary line; the exit status is 1
when any loop fails, 2 when a translation unit could not be parsed.

  tests/tools/loop_check.py [--build DIR | --configure DIR] [-j N] [--out FILE]
  tests/tools/loop_check.py --files a.cpp b.cpp [--root DIR]   (probe sources, -I the root)
"""
import argparse
import json
import multiprocessing
import os
import re
import shlex
import subprocess
import sys

try:
    import clang.cindex as ci
except ImportError:  # a Python of its own (pyenv) next to Debian's: the bindings are Debian's
    sys.path.append('/usr/lib/python3/dist-packages')
    import clang.cindex as ci

K = ci.CursorKind

# What joins a variable's key and a field's in the data flow of a field written alone.
FIELD_MARK = '\x1f'
# The take functions of the work share (runtime/core/work_share.h).
TAKES = {'work_take', 'work_take_unseen'}
# Calls that pay for a step by waiting, not by taking: the thread sleeps until another thread's
# step or a blank wakes it (the EE's and the IOP's SleepThread and WaitSema: a thread's service
# loop, each of whose passes one wake-up or signal made elsewhere starts), or the step opens the
# frame's fresh share (work_share_open: the frame loop, each step a frame). Called directly or
# handed by name to a call (invoke(ctx, SleepThread), call1(ctx, WaitSema, id)).
WAITS = {'SleepThread', 'WaitSema', 'work_share_open'}

# Reads of guest memory, hardware and IOP registers and IOP memory, by function name: each
# call's result is such a value. The qualified name must lie in the runtime's namespace.
SOURCES = {
    'mem_read8': 'guest memory', 'mem_read16': 'guest memory', 'mem_read32': 'guest memory',
    'mem_read64': 'guest memory', 'mem_read128': 'guest memory', 'mem_read_f32': 'guest memory',
    'list_word': 'guest memory', 'guest_read_bytes': 'guest memory',
    'guest_fast_ptr': 'guest memory', 'guest_fast_span': 'guest memory',
    'guest_ram_ptr': 'guest memory',
    'mmio_read8': 'a hardware register', 'mmio_read16': 'a hardware register',
    'mmio_read32': 'a hardware register', 'mmio_read64': 'a hardware register',
    'mmio_read128': 'a hardware register', 'gs_priv_read64': 'a hardware register',
    'intc_stat': 'a hardware register', 'intc_mask': 'a hardware register',
    'ee_register': 'a hardware register', 'cop0_read': 'a hardware register',
    'vu0_cfc2': 'a hardware register',
    'iop_read_u8': "the IOP's memory", 'iop_read_u16': "the IOP's memory",
    'iop_read_u32': "the IOP's memory", 'iop_ram_pointer': "the IOP's memory",
    'iop_ram_run': "the IOP's memory", 'iop_read_register': 'an IOP register',
}
# Guest memory's accessors: a hardware register's write may start a transfer that takes for its
# own work (a DMA channel's), which pays for no step of the loop that wrote it. The call graph of
# takes does not pass through these.
NOT_TAKERS = set(SOURCES) | {
    'mem_write8', 'mem_write16', 'mem_write32', 'mem_write64', 'mem_write128', 'mem_write_f32',
    'guest_write_bytes', 'mmio_write8', 'mmio_write16', 'mmio_write32', 'mmio_write64',
    'mmio_write128', 'gs_priv_write64'}
# Of those, the ones that write what they read through an argument: (argument index).
SOURCE_OUT = {'guest_read_bytes': 1, 'mem_read128': 1, 'mmio_read128': 1, 'iop_ram_run': 1}
# Copies: the destination gets what the source holds.
COPIES = {'memcpy', 'memmove', '__builtin_memcpy', '__builtin_memmove'}
# Register files: a read of any field of these is a register the guest (or the IOP) writes.
REGISTER_FILES = {'Ctx': "a guest register (Ctx)", 'IopRegs': 'an IOP register (IopRegs)'}
GUEST_TYPES = re.compile(r'\bGuest(Global|Array)\b')
# The memories themselves, where code reads them without the accessors.
MEMORIES = {'g_ram': 'guest memory', 'g_scratchpad': 'guest memory', 'g_iop_ram': "the IOP's memory"}
CLAMPS = {'min', 'clamp'}
# A host container's methods that set its size from their arguments: the container then holds
# as many elements as the data says.
SIZERS = {'resize', 'assign', 'insert', 'append'}

BOUND = re.compile(r"//\s*bound:(.*)$")
BOUND_FORM = re.compile(r"^ (a byte count|a 16-bit count|a fixed table's size)( \([^()]+\))?(\s+//.*)?\s*$")


def repo_path(root, name):
    if not name:
        return None
    name = os.path.realpath(name)
    if not name.startswith(root + os.sep):
        return None
    return name[len(root) + 1:]


ONLY = set()  # the sources checked alone (--files): these and no others
PARAMETERS = 'pointers'  # the parameters that carry their callers' data: pointers, all, none


def wanted(rel):
    """A source of game/ or runtime/ that is no test."""
    if rel is None:
        return False
    if ONLY:
        return rel in ONLY
    top = rel.split('/', 1)[0]
    if top not in ('game', 'runtime'):
        return False
    base = os.path.basename(rel)
    return not (base.endswith('_test.cpp') or base.endswith('_test.h') or '/test_' in rel
                or base.startswith('test_'))


def qualified(c):
    parts = []
    while c is not None and c.kind != K.TRANSLATION_UNIT:
        if c.spelling:
            parts.append(c.spelling)
        elif c.kind == K.NAMESPACE:
            parts.append('(anonymous)')
        c = c.semantic_parent
    return '::'.join(reversed(parts))


class Summary:
    """What an expression's value depends on: variables, direct reasons and reader helpers."""
    __slots__ = ('vars', 'reasons', 'helpers')

    def __init__(self):
        self.vars, self.reasons, self.helpers = set(), set(), set()

    def empty(self):
        return not (self.vars or self.reasons or self.helpers)

    def add(self, o):
        self.vars |= o.vars
        self.reasons |= o.reasons
        self.helpers |= o.helpers


def callee_key(c):
    ref = c.referenced
    if ref is not None:
        usr = ref.get_usr()
        if usr:
            return usr, ref
    return 'name:' + c.spelling, None


def waits(c):
    """Whether a call is one of WAITS, made directly or with the function handed to it by name."""
    ref = c.referenced
    if c.spelling in WAITS and ref is not None and ref.kind in FUNCS and qualified(ref).startswith('gm3::'):
        return True
    for a in list(c.get_children())[1:]:
        while a.kind == K.UNEXPOSED_EXPR and len(list(a.get_children())) == 1:
            a = next(a.get_children())
        if a.kind == K.UNARY_OPERATOR and len(list(a.get_children())) == 1:
            a = next(a.get_children())
        r = a.referenced if a.kind == K.DECL_REF_EXPR else None
        if r is not None and r.kind in FUNCS and r.spelling in WAITS and qualified(r).startswith('gm3::'):
            return True
    return False


def in_runtime(ref):
    return ref is None or qualified(ref).startswith(('gm3::', 'gm3::memory_detail'))


class FileText:
    cache = {}

    @classmethod
    def get(cls, path):
        t = cls.cache.get(path)
        if t is None:
            try:
                with open(path, 'rb') as f:
                    t = f.read().decode('utf-8', 'replace')
            except OSError:
                t = ''
            cls.cache[path] = t
        return t

    @classmethod
    def lines(cls, path):
        key = ('lines', path)
        t = cls.cache.get(key)
        if t is None:
            t = cls.get(path).split('\n')
            cls.cache[key] = t
        return t


def for_parts(c):
    """The children of a for statement by part: init, cond, inc, body (missing parts left out by
    libclang, told apart here by the header's semicolons)."""
    kids = list(c.get_children())
    body = kids[-1] if kids else None
    text = FileText.get(c.location.file.name) if c.location.file else ''
    start = c.extent.start.offset
    semis = []
    i = text.find('(', start)
    depth = 0
    end = body.extent.start.offset if body is not None else len(text)
    while 0 <= i < end:
        ch = text[i]
        if ch in '([{':
            depth += 1
        elif ch in ')]}':
            depth -= 1
            if depth == 0:
                break
        elif ch == ';' and depth == 1:
            semis.append(i)
        elif ch in '"\'':
            j = i + 1
            while j < end and text[j] != ch:
                j += 2 if text[j] == '\\' else 1
            i = j
        elif text.startswith('//', i):
            i = text.find('\n', i)
            if i < 0:
                break
        i += 1
    parts = {'init': [], 'cond': [], 'inc': [], 'body': body}
    if len(semis) != 2:
        parts['cond'] = kids[:-1]  # a header the scan cannot read (a macro): all of it counts
        return parts
    for k in kids[:-1]:
        o = k.extent.start.offset
        parts['init' if o < semis[0] else 'cond' if o < semis[1] else 'inc'].append(k)
    return parts


LOOPS = (K.FOR_STMT, K.WHILE_STMT, K.DO_STMT, K.CXX_FOR_RANGE_STMT)


class FunctionWalk:
    def __init__(self, root):
        self.root = root
        self.flows = []          # (var, Summary)
        self.ret = Summary()
        self.calls = set()
        self.direct_take = False
        self.loops = []          # dicts
        self.active = []         # loops being walked
        self.lambdas = {}        # var key -> set of callee keys in the lambda's body
        self.sites = []          # (callee key, {argument index: Summary}) of each call
        self.params = []         # the parameters' variable keys and names, in order
        for x in root.get_children():
            if x.kind == K.PARM_DECL:
                # Only a pointer or a reference carries its caller's data in (a packet, a buffer,
                # a string, a record): a count or an address given by value is the caller's to
                # check or to pay for.
                kind = x.type.get_canonical().kind
                carries = kind in (ci.TypeKind.POINTER, ci.TypeKind.LVALUEREFERENCE,
                                   ci.TypeKind.RVALUEREFERENCE) or 'span<' in x.type.spelling
                if PARAMETERS == 'all' or (PARAMETERS == 'pointers' and carries):
                    self.params.append((x.get_usr() or ('%s:%d' % (x.location.file, x.location.offset)),
                                        x.spelling or '#%d' % len(self.params)))
                else:
                    self.params.append((None, x.spelling))

    # ---- expressions
    def summary(self, c, out=None):
        s = out if out is not None else Summary()
        k = c.kind
        if k == K.LAMBDA_EXPR:
            return s
        if k == K.DECL_REF_EXPR:
            ref = c.referenced
            if ref is not None and ref.kind in (K.VAR_DECL, K.PARM_DECL):
                if GUEST_TYPES.search(ref.type.spelling or ''):
                    s.reasons.add('a guest global (GuestGlobal/GuestArray)')
                elif ref.spelling in MEMORIES and ref.kind == K.VAR_DECL and qualified(ref).startswith('gm3::'):
                    s.reasons.add(MEMORIES[ref.spelling])
                else:
                    s.vars.add(ref.get_usr() or ('%s:%d' % (ref.location.file, ref.location.offset)))
            return s
        if k == K.MEMBER_REF_EXPR:
            ref = c.referenced
            if ref is not None and ref.kind == K.FIELD_DECL:
                parent = ref.semantic_parent
                if parent is not None and parent.spelling in REGISTER_FILES:
                    s.reasons.add(REGISTER_FILES[parent.spelling])
                field = self.target_var(c)
                if field is not None and FIELD_MARK in field:
                    # The field's own flow, and the record's as a whole (what was written into
                    # it whole), not its other fields'.
                    s.vars.add(field)
                    s.vars.add(field.partition(FIELD_MARK)[0] + FIELD_MARK)
                    return s
        if k == K.CALL_EXPR:
            name = c.spelling
            key, ref = callee_key(c)
            kids = list(c.get_children())
            if name in CLAMPS and ref is not None and qualified(ref).startswith('std::'):
                args = [self.summary(a) for a in kids[1:]] if len(kids) > 1 else []
                if any(a.empty() for a in args):
                    return s
                for a in args:
                    s.add(a)
                return s
            if name in ('addr', 'size') and ref is not None and ref.semantic_parent is not None \
                    and ref.semantic_parent.spelling in ('GuestGlobal', 'GuestArray'):
                # A guest variable's address or an array's element count: the code's constants.
                for a in kids[1:]:
                    self.summary(a, s)
                return s
            if name in SOURCES and in_runtime(ref):
                s.reasons.add(SOURCES[name])
            elif not name.startswith('operator'):
                s.helpers.add(key)
                rt = c.type.get_canonical().kind
                if rt in (ci.TypeKind.POINTER, ci.TypeKind.LVALUEREFERENCE, ci.TypeKind.RVALUEREFERENCE):
                    # A host record or buffer looked up by a guest value (a handle, an index): what
                    # it holds is the host's. One in guest memory comes from a reader (the helper).
                    return s
            outs = self.out_arguments(ref, len(kids) - 1)
            for i, a in enumerate(kids):
                if i - 1 not in outs:
                    self.summary(a, s)
            return s
        for a in c.get_children():
            self.summary(a, s)
        return s

    @staticmethod
    def out_arguments(ref, n):
        """The arguments a callee writes into (a pointer to what is not const): what they held
        before is not what the call gives back."""
        if ref is None or ref.kind not in FUNCS or ref.kind == K.CONSTRUCTOR:
            return ()
        try:
            params = list(ref.get_arguments())
        except Exception:
            return ()
        outs = set()
        for i, p in enumerate(params[:n]):
            t = p.type.get_canonical()
            if t.kind == ci.TypeKind.POINTER and not t.get_pointee().is_const_qualified():
                outs.add(i)
        return outs

    @staticmethod
    def base_var(c):
        """The variable an assignment's left side writes into (its base), or None."""
        while c is not None:
            if c.kind == K.DECL_REF_EXPR:
                ref = c.referenced
                if ref is not None and ref.kind in (K.VAR_DECL, K.PARM_DECL):
                    return ref.get_usr() or ('%s:%d' % (ref.location.file, ref.location.offset))
                return None
            kids = list(c.get_children())
            if not kids:
                return None
            c = kids[0]
        return None

    @staticmethod
    def target_var(c):
        """What an assignment's left side writes, for the data flow: a field of a local record or
        of what a local pointer names (`h.last = v`, `p->n = v`) as that field alone (the
        variable's key, a dot and the field's), so that data written into one field does not
        reach the record's other fields; else the variable written into (base_var)."""
        x = c
        while x.kind == K.UNEXPOSED_EXPR and len(list(x.get_children())) == 1:
            x = next(x.get_children())
        if x.kind == K.MEMBER_REF_EXPR and x.referenced is not None and x.referenced.kind == K.FIELD_DECL:
            kids = list(x.get_children())
            if len(kids) == 1:
                b = kids[0]
                while b.kind == K.UNEXPOSED_EXPR and len(list(b.get_children())) == 1:
                    b = next(b.get_children())
                ref = b.referenced if b.kind == K.DECL_REF_EXPR else None
                if ref is not None and ref.kind in (K.VAR_DECL, K.PARM_DECL):
                    return var_key(ref) + FIELD_MARK + (x.referenced.get_usr() or x.referenced.spelling)
        return FunctionWalk.base_var(c)

    def flow(self, var, s):
        if var is not None and not s.empty():
            self.flows.append((var, s))

    # ---- statements
    def walk(self, c):
        k = c.kind
        if k in LOOPS:
            self.loop(c)
            return
        if k == K.CALL_EXPR:
            self.call(c)
        elif k == K.VAR_DECL:
            kids = [x for x in c.get_children() if x.kind.is_expression()]
            if kids:
                init = kids[-1]
                var = c.get_usr() or ('%s:%d' % (c.location.file, c.location.offset))
                lam = self.find_lambda(init)
                if lam is not None:
                    self.lambdas[var] = self.calls_in(lam)
                self.flow(var, self.summary(init))
        elif k == K.BINARY_OPERATOR:
            kids = list(c.get_children())
            if len(kids) == 2 and self.operator_text(kids[0], kids[1]) == '=':
                self.flow(self.target_var(kids[0]), self.summary(kids[1]))
        elif k == K.COMPOUND_ASSIGNMENT_OPERATOR:
            kids = list(c.get_children())
            if len(kids) == 2:
                self.flow(self.target_var(kids[0]), self.summary(kids[1]))
        elif k == K.RETURN_STMT:
            for x in c.get_children():
                self.summary(x, self.ret)
        for x in c.get_children():
            self.walk(x)

    @staticmethod
    def find_lambda(c):
        while c is not None:
            if c.kind == K.LAMBDA_EXPR:
                return c
            kids = list(c.get_children())
            if len(kids) != 1:
                return None
            c = kids[0]
        return None

    def calls_in(self, c):
        out = set()
        for x in c.walk_preorder():
            if x.kind == K.CALL_EXPR:
                out.add(callee_key(x)[0])
                if x.spelling in TAKES or waits(x):
                    out.add('take')
                if x.spelling == 'operator()':
                    # A lambda held in a variable, called from this one: its calls are this one's.
                    for y in x.walk_preorder():
                        if y.kind == K.DECL_REF_EXPR and y.referenced is not None:
                            out |= self.lambdas.get(y.referenced.get_usr(), set())
                            break
        return out

    @staticmethod
    def operator_text(a, b):
        f = a.extent.end.file
        if f is None:
            return ''
        text = FileText.get(f.name)
        return text[a.extent.end.offset:b.extent.start.offset].strip()

    def call(self, c):
        key, ref = callee_key(c)
        name = c.spelling
        self.calls.add(key)
        if name in TAKES or waits(c):
            self.direct_take = True
            for lp in self.active:
                lp['take'] = True
        for lp in self.active:
            lp['calls'].add(key)
        kids = list(c.get_children())
        args = kids[1:]
        if ref is not None and not name.startswith('operator') and ref.kind in FUNCS:
            given = {}
            for i, a in enumerate(args):
                sa = self.summary(a)
                if not sa.empty():
                    given[i] = sa
            if given:
                self.sites.append((key, given))
        if name == 'operator()' and kids:
            # A call of a lambda held in a variable: its body's calls are the loop's.
            for x in kids[0].walk_preorder():
                if x.kind == K.DECL_REF_EXPR and x.referenced is not None:
                    var = x.referenced.get_usr()
                    for lp in self.active:
                        lp['lambda_vars'].add(var)
                    break
        if name == 'operator=' and len(kids) >= 2:
            self.flow(self.target_var(kids[0]), self.summary(kids[-1]))
            return
        if name in SIZERS and kids and kids[0].kind == K.MEMBER_REF_EXPR:
            given = Summary()
            for a in args:
                self.summary(a, given)
            self.flow(self.target_var(kids[0]), given)
        if name in COPIES and len(args) >= 2:
            self.flow(self.target_var(args[0]), self.summary(args[1]))
            return
        if name in SOURCE_OUT and in_runtime(ref) and len(args) > SOURCE_OUT[name]:
            s = Summary()
            s.reasons.add(SOURCES[name])
            self.flow(self.target_var(args[SOURCE_OUT[name]]), s)
        # A local whose address a call is given holds what the call makes of its arguments.
        whole = None
        for a in args:
            inner = a
            while inner.kind == K.UNEXPOSED_EXPR and len(list(inner.get_children())) == 1:
                inner = next(inner.get_children())
            if inner.kind == K.UNARY_OPERATOR and self.unary_text(inner) == '&':
                if whole is None:
                    whole = self.summary(c)
                self.flow(self.target_var(inner), whole)

    @staticmethod
    def unary_text(c):
        f = c.extent.start.file
        if f is None:
            return ''
        return FileText.get(f.name)[c.extent.start.offset:c.extent.start.offset + 1]

    def loop(self, c):
        kids = list(c.get_children())
        conds, body = [], None
        parts_seen = []
        if c.kind == K.FOR_STMT:
            p = for_parts(c)
            conds, body = p['cond'], p['body']
            parts_seen = p['init'] + p['inc']
        elif c.kind == K.WHILE_STMT:
            conds, body = kids[:-1], kids[-1] if kids else None
        elif c.kind == K.DO_STMT:
            body, conds = (kids[0] if kids else None), kids[1:]
        else:  # range for: the loop variable, the range and its helpers, the body
            body = kids[-1] if kids else None
            for x in kids[:-1]:
                if x.kind.is_expression() and self.fixed_size(x.type):
                    continue  # a built-in or std::array: its size is the code's
                if x.kind == K.VAR_DECL:
                    inits = [y for y in x.get_children() if y.kind.is_expression()]
                    conds.extend(inits)
                else:
                    conds.append(x)
        cond = Summary()
        for x in conds:
            self.summary(x, cond)
        unconditioned = not conds or all(self.constant_true(x) for x in conds)
        lp = {'file': c.location.file.name if c.location.file else '', 'line': c.location.line,
              'col': c.location.column, 'cond': cond, 'calls': set(), 'take': False,
              'lambda_vars': set(), 'exits': unconditioned}
        if c.kind == K.CXX_FOR_RANGE_STMT:
            for x in kids[:-1]:
                if x.kind == K.VAR_DECL:
                    self.flow(x.get_usr(), cond)
        self.loops.append(lp)
        self.active.append(lp)
        for x in parts_seen + conds:
            self.walk(x)
        if body is not None:
            if unconditioned:
                self.exit_conditions(body, cond)
            self.walk(body)
        self.active.pop()

    def exit_conditions(self, c, into):
        """For a loop with no condition: the conditions of the ifs in its body (not in the bodies
        of loops within it) decide its end."""
        for x in c.get_children():
            if x.kind in LOOPS:
                continue
            if x.kind == K.IF_STMT:
                kids = list(x.get_children())
                if kids:
                    # The condition is the child before the branches (an init statement may lead).
                    n = 1 if len(kids) <= 3 else len(kids) - 2
                    for y in kids[:n]:
                        if y.kind.is_expression() or y.kind == K.VAR_DECL or y.kind == K.DECL_STMT:
                            self.summary(y, into)
            self.exit_conditions(x, into)

    @staticmethod
    def fixed_size(t):
        t = t.get_canonical()
        if t.kind in (ci.TypeKind.LVALUEREFERENCE, ci.TypeKind.RVALUEREFERENCE):
            t = t.get_pointee().get_canonical()
        return t.kind == ci.TypeKind.CONSTANTARRAY or t.spelling.replace('const ', '').startswith('std::array<')

    @staticmethod
    def constant_true(c):
        while c.kind == K.UNEXPOSED_EXPR and len(list(c.get_children())) == 1:
            c = next(c.get_children())
        if c.kind == K.CXX_BOOL_LITERAL_EXPR or c.kind == K.INTEGER_LITERAL:
            toks = [t.spelling for t in c.get_tokens()]
            return toks in (['true'], ['1'])
        return False

    def resolve(self, clean=frozenset()):
        """What each summary's value comes from; `clean`: variables taken as free of data (a
        count a take paid for, when an index derives from it)."""
        # A parameter holds what the callers give it: a token the judge of the whole tree
        # replaces by what they give.
        taint = {key: {'param:%d' % i} for i, (key, _) in enumerate(self.params) if key and key not in clean}
        # A record read whole (handed on, copied) holds what was written into any of its fields.
        fields = {}
        for var, _ in self.flows:
            base, mark, _ = var.partition(FIELD_MARK)
            if mark:
                fields.setdefault(base, set()).add(var)
        changed = True
        while changed:
            changed = False
            for var, s in self.flows:
                if var in clean:
                    continue
                have = taint.setdefault(var, set())
                before = len(have)
                have |= s.reasons
                have |= {'helper:' + h for h in s.helpers}
                for v in s.vars:
                    if v.endswith(FIELD_MARK):  # a record as the base of a field read
                        v = v[:-1]
                        if v != var and v in taint:
                            have |= taint[v]
                        continue
                    if v != var and v in taint:
                        have |= taint[v]
                    for f in fields.get(v, ()):
                        if f != var and f in taint:
                            have |= taint[f]
                if len(have) != before:
                    changed = True

        def close(s):
            out = set(s.reasons) | {'helper:' + h for h in s.helpers}
            for v in s.vars:
                if v.endswith(FIELD_MARK):  # a record as the base of a field read
                    out |= taint.get(v[:-1], set())
                    continue
                out |= taint.get(v, set())
                for f in fields.get(v, ()):
                    out |= taint.get(f, set())
            return out
        return close


# ---- loops paid before they run
#
# A loop passes as paid before it runs when a take made before it, on every path that reaches
# it, covered the count that bounds it: the take's result gates the count (a guard `if
# (!work_take(n, ...)) return;`, a count made as `work_take(n, ...) ? n : 0`, a flag `ok = ... &&
# work_take(n, ...)` the loop's condition tests) and the loop's condition has a conjunct that ends
# it within that count (`i < n` with an index free of data, or a copy of n counted down to a
# constant), n not written anywhere else in the function. The take must lie in a statement before
# the loop in an enclosing block (or in the loop's own init, or in an if whose branch holds the
# loop) and inside the same loops: a take before an outer loop pays for one run of an inner one,
# not for one a step.

# The span makers: a record of at most the count given as its argument, in its field.
SPANS = {'guest_bytes_at': (1, 'n')}
# A count below this that runs free beside a take (`n <= kFree || work_take(n, ...)`): the
# record's copy the work share lets by (kFreeBlockBytes, game/libc/guest_bytes.h).
FREE_COUNT = 0x1000
COMPARES = ('<', '<=', '>', '>=', '!=')
# Functions of the translation unit (or of a header) that pay for a parameter's count when they
# return true (index -> paid), and those whose returned record is a span paid for; filled as the
# worker visits functions in source order.
PAYERS = {}
PAID_RETURNS = {}


def strip(c, casts=True):
    """The expression under parentheses and implicit conversions (and casts, with casts)."""
    while True:
        k = c.kind
        kids = list(c.get_children())
        if k in (K.UNEXPOSED_EXPR, K.PAREN_EXPR) and len(kids) == 1:
            c = kids[0]
        elif casts and k in (K.CSTYLE_CAST_EXPR, K.CXX_STATIC_CAST_EXPR, K.CXX_FUNCTIONAL_CAST_EXPR) and kids:
            c = kids[-1]
        else:
            return c


def widening(c):
    """The expression under casts that keep every value of what they convert (no narrowing)."""
    while True:
        k = c.kind
        kids = list(c.get_children())
        if k in (K.UNEXPOSED_EXPR, K.PAREN_EXPR, K.CSTYLE_CAST_EXPR, K.CXX_STATIC_CAST_EXPR,
                 K.CXX_FUNCTIONAL_CAST_EXPR) and kids:
            inner = kids[-1]
            if k != K.PAREN_EXPR:
                to, frm = c.type.get_canonical(), inner.type.get_canonical()
                if to.kind not in (ci.TypeKind.INVALID, ci.TypeKind.UNEXPOSED) and \
                        frm.kind not in (ci.TypeKind.INVALID, ci.TypeKind.UNEXPOSED, ci.TypeKind.RECORD) and \
                        0 < to.get_size() < frm.get_size():
                    return c
            c = inner
        else:
            return c


def var_key(ref):
    return ref.get_usr() or ('%s:%d' % (ref.location.file, ref.location.offset))


def atom(c):
    """(key, base variable, kind) of a plain value: a variable, a field of one (`r.count`), a
    const method of one with no arguments (`ctx->a2()`); None for anything else."""
    c = strip(c)
    k = c.kind
    if k == K.DECL_REF_EXPR:
        ref = c.referenced
        if ref is not None and ref.kind in (K.VAR_DECL, K.PARM_DECL):
            key = var_key(ref)
            return key, key, 'var'
        return None
    if k == K.MEMBER_REF_EXPR:
        ref = c.referenced
        kids = list(c.get_children())
        if ref is None or ref.kind != K.FIELD_DECL or len(kids) != 1:
            return None
        b = atom(kids[0])
        if b is None:
            return None
        return b[0] + '.' + ref.spelling, b[1], 'field'
    if k == K.CALL_EXPR:
        ref = c.referenced
        kids = list(c.get_children())
        if ref is None or ref.kind != K.CXX_METHOD or len(kids) != 1 or not ref.is_const_method():
            return None
        m = strip(kids[0])
        if m.kind != K.MEMBER_REF_EXPR:
            return None
        mk = list(m.get_children())
        if len(mk) != 1:
            return None
        b = atom(mk[0])
        if b is None:
            return None
        return b[0] + '.' + ref.spelling + '()', b[1], 'call:' + ref.spelling
    return None


def binop(c):
    kids = list(c.get_children())
    if c.kind == K.BINARY_OPERATOR and len(kids) == 2:
        return FunctionWalk.operator_text(kids[0], kids[1]), kids[0], kids[1]
    return None, None, None


def const_value(c):
    """An integer the code fixes (a literal, a constant variable initialised by one), or None."""
    c = strip(c)
    if c.kind == K.INTEGER_LITERAL:
        toks = [t.spelling for t in c.get_tokens()]
        if len(toks) == 1:
            text = toks[0].replace("'", '').rstrip('uUlL')
            try:
                return int(text, 0)
            except ValueError:
                return None
        return None
    if c.kind == K.CXX_BOOL_LITERAL_EXPR:
        return 1 if [t.spelling for t in c.get_tokens()] == ['true'] else 0
    if c.kind == K.DECL_REF_EXPR:
        ref = c.referenced
        if ref is not None and ref.kind == K.VAR_DECL and ref.type.is_const_qualified():
            inits = [x for x in ref.get_children() if x.kind.is_expression()]
            if inits:
                return const_value(inits[-1])
    return None


class PaidBefore:
    """The loops of one function paid for before they run: {(line, column): (reason, index
    summaries)}, the index sides still to be shown free of data by the function's data flow."""

    def __init__(self, walk, root, rel):
        self.walk = walk
        self.root = root
        self.rel = rel
        self.bools = {}     # a flag's variable -> the atoms its truth pays for
        self._writes = None
        self._around = None
        self.loops = {}
        self.paid_return = None  # None: no return seen; True/False: every return a paid span
        self.by_value = {var_key(x) for x in root.get_children() if x.kind == K.PARM_DECL and
                         x.type.get_canonical().kind not in (ci.TypeKind.POINTER, ci.TypeKind.LVALUEREFERENCE,
                                                             ci.TypeKind.RVALUEREFERENCE)}

    # -- what writes each variable (flow-insensitive, the whole function)
    def writes(self):
        if self._writes is None:
            w = {}
            for x in self.root.walk_preorder():
                k = x.kind
                if k == K.BINARY_OPERATOR:
                    op, a, _ = binop(x)
                    if op == '=':
                        self._note(w, a, 'assign', x)
                elif k == K.COMPOUND_ASSIGNMENT_OPERATOR:
                    kids = list(x.get_children())
                    if len(kids) == 2:
                        op = FunctionWalk.operator_text(kids[0], kids[1])
                        self._note(w, kids[0], 'add' if op == '+=' else 'assign', x)
                elif k == K.UNARY_OPERATOR:
                    toks = [t.spelling for t in x.get_tokens()]
                    kids = list(x.get_children())
                    if not kids or not toks:
                        continue
                    if toks[0] in ('++', '--') or toks[-1] in ('++', '--'):
                        dec = toks[0] == '--' if toks[0] in ('++', '--') else toks[-1] == '--'
                        self._note(w, kids[0], 'dec' if dec else 'inc', x)
                    elif toks[0] == '&':
                        self._note(w, kids[0], 'addr', x)
                elif k == K.CALL_EXPR:
                    ref = x.referenced
                    kids = list(x.get_children())
                    if ref is not None and ref.kind == K.CXX_METHOD and kids:
                        m = strip(kids[0])
                        if m.kind == K.MEMBER_REF_EXPR and not ref.is_const_method():
                            mk = list(m.get_children())
                            if mk:
                                self._note(w, mk[0], 'method:' + self.setter_of(ref), x)
                    if x.spelling.startswith('operator') and x.spelling not in ('operator()', 'operator[]') \
                            and len(kids) >= 2:
                        self._note(w, kids[1] if x.spelling != 'operator=' else kids[0], 'assign', x)
                        if x.spelling == 'operator=':
                            self._note(w, kids[1], 'assign', x)
                    # A variable handed to a callee by a reference or pointer it may write through.
                    params = []
                    if ref is not None and ref.kind in FUNCS:
                        try:
                            params = list(ref.get_arguments())
                        except Exception:
                            params = []
                    for i, a in enumerate(kids[1:]):
                        t = params[i].type.get_canonical() if i < len(params) else None
                        if t is None or t.kind in (ci.TypeKind.LVALUEREFERENCE, ci.TypeKind.RVALUEREFERENCE,
                                                   ci.TypeKind.POINTER):
                            if t is not None and t.get_pointee().is_const_qualified():
                                continue
                            if t is None and ref is not None:
                                continue  # given by value (a variadic or unexposed argument)
                            s = strip(a)
                            if s.kind == K.DECL_REF_EXPR or s.kind == K.MEMBER_REF_EXPR:
                                self._note(w, s, 'ref', x)
            self._writes = w
        return self._writes

    def around(self, a, b):
        """Whether a loop holds both places (a write before a take there may run after it), or a
        lambda holds the first (it runs when it is called)."""
        if self._around is None:
            self._around = [(x.kind == K.LAMBDA_EXPR, x.extent.start.offset, x.extent.end.offset)
                            for x in self.root.walk_preorder() if x.kind in LOOPS or x.kind == K.LAMBDA_EXPR]
        return any((lo <= a < hi and (lam or lo <= b < hi)) for lam, lo, hi in self._around)

    @staticmethod
    def setter_of(method):
        """`set_x` for a setter whose record has a const getter `x()` of no arguments (it writes
        what that getter reads alone); '*' for any other non-const method (it may write all)."""
        name = method.spelling
        parent = method.semantic_parent
        if name.startswith('set_') and parent is not None:
            for m in parent.get_children():
                if m.kind == K.CXX_METHOD and m.spelling == name[4:] and m.is_const_method() and \
                        not any(p.kind == K.PARM_DECL for p in m.get_children()):
                    return name
        return '*'

    @staticmethod
    def _note(w, c, kind, at):
        b = FunctionWalk.base_var(c)
        if b is not None:
            # The path written (`in.pos`), or the whole variable (a method, a path not plain).
            a = atom(c) if not kind.startswith('method:') else None
            w.setdefault(b, []).append((kind, at.extent.start.offset, a[0] if a is not None and a[2] != 'call' else None))

    def valid(self, fact, count_down=False):
        """Whether a covered value stays what was paid for: its variable written nowhere else."""
        key, base, kind, allowed = fact[:4]
        since = fact[5] if len(fact) > 5 else -1
        for wk, at, path in self.writes().get(base, ()):
            if at in allowed or (at < since and not self.around(at, since)):
                continue  # the write that made it, or one made before its take
            if count_down and kind == 'var' and wk == 'dec':
                continue
            if kind.startswith('call:'):
                if wk.startswith('method:set_') and wk != 'method:set_' + kind[5:]:
                    continue  # the setter of another of its record's values
            if kind == 'field' and path is not None and path != base and not (
                    key == path or key.startswith(path + '.') or path.startswith(key + '.')):
                continue  # another field of the record (`in.pos` beside `in.text.n`)
            return False
        return True

    def fixed(self, c):
        """A value that is no count of the data: a constant, a parameter given by value (a
        payer's units)."""
        if const_value(c) is not None:
            return True
        s = self.walk.summary(c)
        return not s.reasons and not s.helpers and all(v in self.by_value for v in s.vars)

    # -- what a take pays for
    def counts(self, c):
        """The atoms a take's count argument carries (the same count in other units)."""
        c = widening(c)
        if c.kind in (K.UNEXPOSED_EXPR, K.CSTYLE_CAST_EXPR, K.CXX_STATIC_CAST_EXPR, K.CXX_FUNCTIONAL_CAST_EXPR):
            return {}  # a narrowing conversion: less than the count
        a = atom(c)
        if a is not None:
            return {a[0]: a}
        op, l, r = binop(c)
        if op in ('+', '*'):
            out = self.counts(l)
            out.update(self.counts(r))
            return out
        if op in ('/', '>>') and self.fixed(r):
            return self.counts(l)
        if op == '-' and const_value(r) is not None:
            return self.counts(l)
        if c.kind == K.CONDITIONAL_OPERATOR:
            kids = list(c.get_children())
            if len(kids) == 3:
                x, y = self.counts(kids[1]), self.counts(kids[2])
                return {k: v for k, v in x.items() if k in y}
        return {}

    def truth(self, c):
        """The atoms (key -> atom) paid for when c is true."""
        c = strip(c, casts=False)
        k = c.kind
        if k == K.CALL_EXPR:
            name = c.spelling
            args = list(c.get_children())[1:]
            key, ref = callee_key(c)
            out = {}
            if name in TAKES:
                for a in args:
                    if a.type.get_canonical().kind != ci.TypeKind.POINTER:  # not the routine's name
                        out.update(self.counts(a))
                return out
            payer = PAYERS.get(key)
            if payer is not None and (payer[0] == self.rel or payer[0].endswith('.h')):
                for i in payer[1]:
                    if i < len(args):
                        out.update(self.counts(args[i]))
            return out
        if k == K.DECL_REF_EXPR:
            ref = c.referenced
            if ref is not None and var_key(ref) in self.bools:
                v = var_key(ref)
                if not self.writes().get(v):
                    return dict(self.bools[v])
            return {}
        return self.combined(c, True)

    def falsity(self, c):
        """The atoms paid for when c is false."""
        return self.combined(strip(c, casts=False), False)

    def combined(self, c, value):
        """The atoms paid for when c, a negation, a conjunction or disjunction (or, for true, a
        ?:), has the value given."""
        k = c.kind
        if k == K.UNARY_OPERATOR:
            toks = [t.spelling for t in c.get_tokens()]
            kids = list(c.get_children())
            if toks and toks[0] == '!' and kids:
                return self.falsity(kids[0]) if value else self.truth(kids[0])
            return {}
        op, l, r = binop(c)
        part = self.truth if value else self.falsity
        if op == ('&&' if value else '||'):  # both sides ran and had the value
            out = part(l)
            out.update(part(r))
            return out
        if op in ('&&', '||'):  # either side had it
            a, b = part(l), part(r)
            if value:
                a.update(self.small(l))
                b.update(self.small(r))
            return {x: y for x, y in a.items() if x in b}
        if k == K.CONDITIONAL_OPERATOR and value:
            kids = list(c.get_children())
            if len(kids) == 3:
                a, b = self.truth(kids[1]), self.truth(kids[2])
                if const_value(kids[1]) == 0:
                    a = None
                if const_value(kids[2]) == 0:
                    b = None
                if a is None and b is None:
                    return {}
                t, f = self.truth(kids[0]), self.falsity(kids[0])
                a = None if a is None else dict(a, **t)
                b = None if b is None else dict(b, **f)
                if a is None:
                    return b
                if b is None:
                    return a
                return {x: y for x, y in a.items() if x in b}
        return {}

    def small(self, c):
        """A count that c being true keeps under FREE_COUNT (`n <= kFree`)."""
        op, l, r = binop(strip(c, casts=False))
        if op in ('<', '<='):
            v = const_value(r)
            a = atom(l)
            if a is not None and v is not None and v <= FREE_COUNT:
                return {a[0]: a}
        return {}

    # -- the facts of a block, statement by statement
    @staticmethod
    def fact(a, allowed=frozenset(), since=-1):
        """A covered value: its key, its variable, its kind, the writes that made it, and the
        start of the body of the outermost loop between its take and here (None: no loop
        between), and where its take lies (a write before that, in no loop with it, made the
        count the take paid for)."""
        return (a[0], a[1], a[2], allowed, None, since)

    @staticmethod
    def here(facts):
        """The facts made before no loop: what a value made here may stand on."""
        return {k: v for k, v in facts.items() if v[4] is None}

    def paid_value(self, c, facts, allow=frozenset()):
        """Whether the value of c is a count paid for (a covered atom, `take(n) ? n : 0`, the
        smaller of one and anything); `allow`: the write that makes it (`n = take(n) ? n : 0`)."""
        c = strip(c)
        a = atom(c)
        if a is not None:
            f = facts.get(a[0])
            return f is not None and self.valid(f[:3] + (f[3] | allow,) + f[4:])
        if c.kind == K.CONDITIONAL_OPERATOR:
            kids = list(c.get_children())
            if len(kids) == 3:
                at = c.extent.start.offset
                t = {x: self.fact(y, since=at) for x, y in self.truth(kids[0]).items()}
                f = {x: self.fact(y, since=at) for x, y in self.falsity(kids[0]).items()}
                if const_value(kids[2]) is not None:
                    return self.paid_value(kids[1], dict(facts, **t), allow)
                if const_value(kids[1]) is not None:
                    return self.paid_value(kids[2], dict(facts, **f), allow)
            return False
        if c.kind == K.CALL_EXPR and c.spelling == 'min' and c.referenced is not None and \
                qualified(c.referenced).startswith('std::'):
            return any(self.paid_value(a, facts, allow) for a in list(c.get_children())[1:])
        return False

    def paid_span(self, c, facts):
        """Whether c makes a span paid for: a span maker given a paid count, a function that
        returns one."""
        c = strip(c)
        if c.kind == K.CALL_EXPR:
            key, ref = callee_key(c)
            args = list(c.get_children())[1:]
            if c.spelling in SPANS and ref is not None and qualified(ref).startswith('gm3::'):
                i, _ = SPANS[c.spelling]
                return i < len(args) and self.paid_value(args[i], facts)
            got = PAID_RETURNS.get(key)
            return got is not None and (got == self.rel or got.endswith('.h'))
        return False

    def declare(self, v, facts):
        inits = [x for x in v.get_children() if x.kind.is_expression()]
        if not inits:
            return
        init = inits[-1]
        key = var_key(v)
        me = (key, key, 'var', frozenset())
        if v.type.get_canonical().kind == ci.TypeKind.BOOL:
            t = self.truth(init)
            if t:
                self.bools[key] = t
            return
        now = self.here(facts)
        if self.paid_value(init, now):
            facts[key] = me + (None, v.extent.start.offset)
        elif self.paid_span(init, now):
            facts[key + '.n'] = (key + '.n', key, 'field', frozenset(), None, v.extent.start.offset)

    def block(self, c, facts):
        entry = dict(facts)
        local = dict(facts)
        for x in c.get_children():
            while x.kind in (K.CASE_STMT, K.DEFAULT_STMT, K.LABEL_STMT):
                local = dict(entry)  # a jump may land here past the statements before
                kids = list(x.get_children())
                if not kids:
                    break
                x = kids[-1]
            self.statement(x, local)

    def statement(self, x, local):
        k = x.kind
        if k == K.COMPOUND_STMT:
            self.block(x, local)
        elif k == K.IF_STMT:
            kids = list(x.get_children())
            if len(kids) < 2:
                return
            n = 1 if len(kids) <= 3 else len(kids) - 2
            for y in kids[:n - 1]:
                self.statement(y, local)  # an init statement
            cond = kids[n - 1]
            branches = kids[n:]
            at = x.extent.start.offset
            t = {a: self.fact(b, since=at) for a, b in self.truth(cond).items()}
            f = {a: self.fact(b, since=at) for a, b in self.falsity(cond).items()}
            self.statement(branches[0], dict(local, **t))
            if len(branches) > 1:
                self.statement(branches[1], dict(local, **f))
                if self.leaves(branches[1]) and not self.leaves(branches[0]):
                    local.update(t)
            elif self.leaves(branches[0]):
                local.update(f)
        elif k in LOOPS:
            self.loop(x, local)
        elif k == K.DECL_STMT:
            for v in x.get_children():
                if v.kind == K.VAR_DECL:
                    self.declare(v, local)
                    self.inner(v)
        elif k == K.RETURN_STMT:
            kids = list(x.get_children())
            ok = bool(kids) and self.paid_span(kids[0], self.here(local))
            self.paid_return = ok if self.paid_return is None else (self.paid_return and ok)
            self.inner(x)
        elif k.is_expression():
            op, l, r = binop(strip(x, casts=False))
            if op == '=':
                a = atom(l)
                at = frozenset([strip(x, casts=False).extent.start.offset])
                if a is not None and a[2] == 'var' and self.paid_value(r, self.here(local), at):
                    local[a[0]] = self.fact(a, at, since=min(at))
            self.inner(x)
        else:
            for y in x.get_children():
                if y.kind.is_statement() or y.kind.is_expression() or y.kind == K.DECL_STMT:
                    self.statement(y, dict(local))

    def inner(self, c):
        """Loops inside an expression: a lambda's body is a block of its own (it may run many
        times, so no take outside it pays for its loops); no take before another is known."""
        for y in c.walk_preorder():
            if y.kind == K.LAMBDA_EXPR:
                for z in y.get_children():
                    if z.kind == K.COMPOUND_STMT:
                        self.block(z, {})
            elif y.kind in LOOPS:
                self.loop(y, {})

    @staticmethod
    def leaves(c):
        """A branch that never goes on past the if: it ends in a return, break, continue or throw."""
        while c.kind == K.COMPOUND_STMT:
            kids = list(c.get_children())
            if not kids:
                return False
            c = kids[-1]
        if c.kind in (K.RETURN_STMT, K.BREAK_STMT, K.CONTINUE_STMT, K.GOTO_STMT):
            return True
        return c.kind == K.CXX_THROW_EXPR or (c.kind == K.UNEXPOSED_EXPR and
                                              any(y.kind == K.CXX_THROW_EXPR for y in c.get_children()))

    def loop(self, c, outer):
        key = (c.location.line, c.location.column)
        if key in self.loops:
            return
        facts = dict(outer)
        kids = list(c.get_children())
        conds, body, steps = [], None, []
        if c.kind == K.FOR_STMT:
            p = for_parts(c)
            for x in p['init']:
                self.statement(x, facts)
            conds, body, steps = p['cond'], p['body'], p['inc']
        elif c.kind == K.WHILE_STMT:
            conds, body = kids[:-1], kids[-1] if kids else None
        elif c.kind == K.DO_STMT:
            body, conds = (kids[0] if kids else None), kids[1:]
        else:
            body = kids[-1] if kids else None
        self.loops[key] = self.bounded(conds, facts, c, steps + conds, body)
        if body is not None:
            # A take before this loop pays for one run of a loop in its body, not one a step:
            # its facts hold there only for an index that every loop over the count moves on.
            start = body.extent.start.offset
            self.statement(body, {k: v[:4] + (start if v[4] is None else v[4],) + v[5:] for k, v in facts.items()})

    def conjuncts(self, c, out):
        c = strip(c, casts=False)
        op, l, r = binop(c)
        if op == '&&':
            self.conjuncts(l, out)
            self.conjuncts(r, out)
        else:
            out.append(c)
        return out

    def steps_on(self, var, loop, steps, body, whole):
        """Whether each step of the loop moves the index on (`++i` or `i += k` in its step or
        condition, or in a plain statement of its body before any `continue`), and nothing in
        the loop moves it back; `whole`: ++ alone, and nowhere in the function anything else."""
        writes = self.writes().get(var, ())
        lo, hi = loop.extent.start.offset, loop.extent.end.offset
        ok_kinds = ('inc',) if whole else ('inc', 'add')
        for wk, at, _ in writes:
            if (whole or lo <= at < hi) and wk not in ok_kinds:
                return False
        places = list(steps)
        if body is not None:
            stmts = list(body.get_children()) if body.kind == K.COMPOUND_STMT else [body]
            for x in stmts:
                if x.kind.is_expression() or x.kind == K.DECL_STMT:
                    places.append(x)
                    continue
                if x.kind == K.IF_STMT:
                    kids = list(x.get_children())
                    if len(kids) >= 2:  # its condition runs whatever it decides
                        places.append(kids[0] if len(kids) <= 3 else kids[len(kids) - 3])
                if any(y.kind in (K.CONTINUE_STMT, K.GOTO_STMT) for y in self.outside_loops(x)):
                    break
        # What runs only on some paths within them: the right of && and ||, a ?:'s branches.
        spans, shadow = [], []
        for x in places:
            spans.append((x.extent.start.offset, x.extent.end.offset))
            for y in x.walk_preorder():
                if y.kind == K.LAMBDA_EXPR:
                    shadow.append((y.extent.start.offset, y.extent.end.offset))
                elif y.kind == K.CONDITIONAL_OPERATOR:
                    for z in list(y.get_children())[1:]:
                        shadow.append((z.extent.start.offset, z.extent.end.offset))
                else:
                    op, l, r = binop(y)
                    if op in ('&&', '||'):
                        shadow.append((r.extent.start.offset, r.extent.end.offset))
        places = [p for p in spans]
        writes = [w for w in writes if not any(a <= w[1] < b for a, b in shadow)]
        return any(wk in ok_kinds and any(a <= at < b for a, b in places) for wk, at, _ in writes)

    @staticmethod
    def outside_loops(c):
        yield c
        for y in c.get_children():
            if y.kind not in LOOPS:
                yield from PaidBefore.outside_loops(y)

    def index_var(self, c):
        c = strip(c)
        op, l, r = binop(c)
        if op in ('+', '-') and const_value(r) is not None:
            c = strip(l)
        if c.kind == K.DECL_REF_EXPR and c.referenced is not None and c.referenced.kind in (K.VAR_DECL, K.PARM_DECL):
            ref = c.referenced
            return var_key(ref), (ref.extent.start.offset if ref.kind == K.VAR_DECL else -1)
        return None, None

    def bounded(self, conds, facts, loop, steps, body):
        """What ends the loop within a paid count: None, or (the count, the index sides to be
        free of data)."""
        parts = []
        for x in conds:
            if x.kind == K.VAR_DECL:
                x = [y for y in x.get_children() if y.kind.is_expression()]
                if not x:
                    continue
                x = x[-1]
            if x.kind.is_expression():
                self.conjuncts(x, parts)
        facts = dict(facts)
        for p in parts:
            facts.update({a: self.fact(b, since=loop.extent.start.offset) for a, b in self.truth(p).items()})
        found = []
        for p in parts:
            op, l, r = binop(p)
            sides = []
            if op in ('<', '<=', '!='):
                sides.append((l, r))
            if op in ('>', '>=', '!='):
                sides.append((r, l))
            for index, count in sides:
                a = atom(count)
                if a is None or a[0] not in facts or not self.valid(facts[a[0]]):
                    continue
                var, declared = self.index_var(index)
                outer = facts[a[0]][4]
                if var is None or not self.steps_on(var, loop, steps, body, outer is not None):
                    continue
                if outer is not None and declared >= outer:
                    continue  # an index made afresh in an outer loop's body runs the count again
                found.append((a[0], self.walk.summary(index)))
            # A covered count counted down to a constant: `n != 0; --n`, `n-- > 0`, `while (n)`.
            down = []
            if op is None:
                down.append((p, 0, '!='))
            elif op in ('>', '!=') and const_value(r) is not None:
                down.append((l, const_value(r), op))
            elif op in ('<', '!=') and const_value(l) is not None:
                down.append((r, const_value(l), '>' if op == '<' else op))
            for top, bottom, how in down:
                if how == '!=' and bottom != 0:
                    continue  # a count below it would wrap round first
                t = strip(top)
                if t.kind == K.UNARY_OPERATOR:
                    toks = [tk.spelling for tk in t.get_tokens()]
                    kids = list(t.get_children())
                    if toks and toks[-1] == '--' and kids:
                        t = strip(kids[0])
                a = atom(t)
                if a is not None and a[2] == 'var' and a[0] in facts and facts[a[0]][4] is None \
                        and self.valid(facts[a[0]], count_down=True):
                    found.append((a[0], Summary()))
        return found


FUNCS = (K.FUNCTION_DECL, K.CXX_METHOD, K.CONSTRUCTOR, K.DESTRUCTOR, K.FUNCTION_TEMPLATE,
         K.CONVERSION_FUNCTION)
SCOPES = (K.NAMESPACE, K.CLASS_DECL, K.STRUCT_DECL, K.CLASS_TEMPLATE, K.UNEXPOSED_DECL,
          K.UNION_DECL, K.CLASS_TEMPLATE_PARTIAL_SPECIALIZATION)
if hasattr(K, 'LINKAGE_SPEC'):
    SCOPES = SCOPES + (K.LINKAGE_SPEC,)

_args = {}


def init_worker(root, resource_dir, only, parameters):
    global PARAMETERS
    PARAMETERS = parameters
    ONLY.update(only)
    _args['root'] = root
    _args['resource'] = resource_dir
    _args['done'] = set()
    _args['index'] = ci.Index.create()


def parse_one(job):
    path, flags = job
    root = _args['root']
    extra = ['-resource-dir', _args['resource']] if _args['resource'] else []
    try:
        tu = _args['index'].parse(path, args=flags + extra + ['-Wno-everything'])
    except ci.TranslationUnitLoadError as e:
        return {'tu': path, 'errors': ['could not be parsed: %s' % e], 'functions': []}
    errors = ['%s:%d: %s' % (d.location.file, d.location.line, d.spelling)
              for d in tu.diagnostics if d.severity >= ci.Diagnostic.Error][:5]
    functions = []
    done = _args['done']

    def visit(c):
        for x in c.get_children():
            f = x.location.file
            if f is None:
                continue
            rel = repo_path(root, f.name)
            if not wanted(rel):
                continue
            if x.kind in SCOPES:
                visit(x)
            elif x.kind in FUNCS and x.is_definition():
                key = (rel, x.extent.start.offset, x.get_usr())
                if key in done:
                    continue
                done.add(key)
                functions.append(function_facts(x, rel))
    visit(tu.cursor)
    return {'tu': path, 'errors': errors, 'functions': functions}


class SureCalls:
    """The calls a function makes on every path through it: in its statements in order up to the
    first that may return, in an if's condition, not in its branches, in the left operand of
    && and ||, not in the right. A function takes surely when a take is among them, or a call of
    a function that takes surely: one that returns early before its take (a record that ends
    early) pays for nothing."""

    def __init__(self, walk):
        self.walk = walk
        self.calls = set()

    def sequence(self, c):
        """A compound statement's statements in order; False once one of them may return."""
        kids = list(c.get_children())
        for i, x in enumerate(kids):
            if x.kind == K.IF_STMT and self.split(x, kids[i + 1:]):
                return False
            if not self.statement(x):
                return False
        return True

    def split(self, x, rest):
        """An if with no else whose branch returns on every path, with the statements after it:
        two paths, each of which may take surely (`if (cheap) { take; return; } return cut();`).
        Both paths' sure calls are kept as one entry, "both:" and the two lists, which the judge
        counts as a take when each path takes (directly or through a taker). False when the if
        is not of that shape (it is then a statement as any other)."""
        kids = list(x.get_children())
        if len(kids) == 2:  # [[likely]] and the like wrap the branch
            while kids[1].kind == K.UNEXPOSED_STMT and len(list(kids[1].get_children())) == 1:
                kids[1] = next(kids[1].get_children())
        if len(kids) != 2 or not rest or not self.always_returns(kids[1]):
            return False
        for y in kids[:1]:
            self.expression(y)
        branch, after = SureCalls(self.walk), SureCalls(self.walk)
        branch.statement(kids[1])
        for y in rest:
            if y.kind == K.IF_STMT and after.split(y, rest[rest.index(y) + 1:]):
                break
            if not after.statement(y):
                break
        self.calls.add('both:' + json.dumps([sorted(branch.calls), sorted(after.calls)]))
        return True

    @staticmethod
    def always_returns(c):
        """A statement that ends in a return on every path: a return, or a block whose last
        statement always returns."""
        if c.kind == K.RETURN_STMT:
            return True
        if c.kind == K.COMPOUND_STMT:
            kids = list(c.get_children())
            return bool(kids) and SureCalls.always_returns(kids[-1])
        return False

    def statement(self, x):
        k = x.kind
        if k == K.COMPOUND_STMT:
            return self.sequence(x)
        kids = list(x.get_children())
        if k == K.IF_STMT:
            branches = kids[-2:] if len(kids) >= 3 else kids[-1:]
            for y in kids[:len(kids) - len(branches)]:
                self.expression(y)
            return not any(self.returns(b) for b in branches)
        if k in (K.RETURN_STMT, K.DECL_STMT) or k.is_expression():
            for y in [x] if k.is_expression() else kids:
                self.expression(y)
            return k != K.RETURN_STMT
        if k in (K.WHILE_STMT, K.FOR_STMT, K.DO_STMT, K.CXX_FOR_RANGE_STMT, K.SWITCH_STMT):
            return not self.returns(x)
        return not self.returns(x)

    @staticmethod
    def returns(c):
        return any(y.kind in (K.RETURN_STMT, K.GOTO_STMT, K.CXX_THROW_EXPR) for y in c.walk_preorder())

    def expression(self, c):
        k = c.kind
        if k in (K.LAMBDA_EXPR, K.CONDITIONAL_OPERATOR):
            if k == K.CONDITIONAL_OPERATOR:
                kids = list(c.get_children())
                if kids:
                    self.expression(kids[0])
            return
        kids = list(c.get_children())
        if k == K.BINARY_OPERATOR and len(kids) == 2 and \
                FunctionWalk.operator_text(kids[0], kids[1]) in ('&&', '||'):
            self.expression(kids[0])
            return
        if k == K.CALL_EXPR:
            self.calls.add(callee_key(c)[0])
            if c.spelling in TAKES or waits(c):
                self.calls.add('take')
        for y in kids:
            self.expression(y)


def paid_loops(c, rel, w):
    """The loops of a function that a take before them pays for ({(line, column): [(count,
    index summary)]}); notes the function among the payers and the paid span makers."""
    body = [x for x in c.get_children() if x.kind in (K.COMPOUND_STMT, K.CXX_TRY_STMT)]
    if not body:
        return {}
    usr = c.get_usr() or qualified(c)
    stmts = list(body[0].get_children())
    payer_calls = w.direct_take or any(k in PAYERS or k in PAID_RETURNS for k in w.calls)
    spans = any(('@F@%s#' % n) in k for k in w.calls for n in SPANS)
    rt = c.result_type.get_canonical().kind if c.kind in FUNCS else None
    pb = PaidBefore(w, c, rel)
    if payer_calls and rt == ci.TypeKind.BOOL and len(stmts) == 1 and stmts[0].kind == K.RETURN_STMT:
        kids = list(stmts[0].get_children())
        params = [var_key(x) for x in c.get_children() if x.kind == K.PARM_DECL]
        if kids:
            got = pb.truth(kids[0])
            idx = sorted({params.index(a[0]) for a in got.values() if a[2] == 'var' and a[0] in params})
            if idx and all(not pb.writes().get(params[i]) for i in idx):
                PAYERS[usr] = (rel, idx)
    if not (payer_calls or spans) or not (w.loops or spans):
        return {}
    pb.block(body[0], {})
    if spans and pb.paid_return:
        PAID_RETURNS[usr] = rel
    return pb.loops


def function_facts(c, rel):
    w = FunctionWalk(c)
    sure = SureCalls(w)
    for x in c.get_children():
        if x.kind == K.COMPOUND_STMT or x.kind == K.CXX_TRY_STMT:
            w.walk(x)
            sure.sequence(x)
    close = w.resolve()
    paid = paid_loops(c, rel, w)
    loops = []
    for lp in w.loops:
        calls = set(lp['calls'])
        for v in lp['lambda_vars']:
            calls |= w.lambdas.get(v, set())
        # Paid before it runs: a count covered by a take before the loop bounds it, counted by
        # an index free of data.
        before = [count for count, index in paid.get((lp['line'], lp['col']), ())
                  if not close(index) or not w.resolve(frozenset([count]))(index)]
        loops.append({'file': repo_path(_args['root'], lp['file']) or lp['file'], 'line': lp['line'],
                      'why': sorted(close(lp['cond'])), 'calls': sorted(calls),
                      'take': lp['take'] or 'take' in calls,
                      'paid': before[0].rsplit('@', 1)[-1] if before else None})
    sites = []
    for key, given in w.sites:
        sites.append((key, {i: sorted(close(sa)) for i, sa in given.items()}))
    return {'usr': c.get_usr() or qualified(c), 'name': qualified(c), 'file': rel,
            'line': c.location.line, 'take': w.direct_take, 'calls': sorted(w.calls),
            'ret': sorted(close(w.ret)), 'loops': loops, 'sites': sites,
            'params': [name for _, name in w.params], 'sure': sorted(sure.calls)}


def bound_comment(root, rel, line):
    """'ok', a refusal's text, or None where the loop carries no bound comment."""
    lines = FileText.lines(os.path.join(root, rel))
    for n, alone in ((line, False), (line - 1, True)):
        if not 1 <= n <= len(lines):
            continue
        text = lines[n - 1]
        m = BOUND.search(text)
        if not m:
            continue
        if alone and not text.lstrip().startswith('//'):
            continue
        if BOUND_FORM.match(m.group(1)):
            return 'ok'
        return 'its bound comment "%s" names no bound of the allowed forms' % text.strip()
    return None


def resource_dir():
    for cc in ('clang-14', 'clang'):
        try:
            out = subprocess.run([cc, '-print-resource-dir'], capture_output=True, text=True)
            if out.returncode == 0 and os.path.isdir(out.stdout.strip()):
                return out.stdout.strip()
        except OSError:
            pass
    return None


def flags_of(entry):
    args = entry.get('arguments') or shlex.split(entry['command'])
    out, skip = [], False
    for a in args[1:]:
        if skip:
            skip = False
            continue
        if a in ('-o', '-c', '-MF', '-MT', '-MQ'):
            skip = a != '-c'
            continue
        if a == entry['file'] or a.startswith(('-O', '-M', '-fprofile', '-fsanitize')):
            continue
        out.append(a)
    d = entry.get('directory', '.')
    return [('-I' + os.path.join(d, a[2:])) if a.startswith('-I') and not os.path.isabs(a[2:]) else a
            for a in out]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--build', help='a build directory with compile_commands.json (build/release)')
    ap.add_argument('--configure', help='configure this build directory for the check and read it')
    ap.add_argument('--files', nargs='+', help='check these sources alone (probes)')
    ap.add_argument('--root', help='the tree (default: the checkout this script is in)')
    ap.add_argument('-j', type=int, default=os.cpu_count() or 4)
    ap.add_argument('--out', help='also write the output to this file')
    ap.add_argument('--parameters', choices=('pointers', 'all', 'none'), default='pointers',
                    help='the parameters through which callers\' data is followed (default: '
                         'pointers and references, the packets, buffers and records)')
    ap.add_argument('--takers', choices=('sure', 'any'), default='sure',
                    help='a callee takes when a take lies on every path through it (sure, the '
                         'default) or on any path (any)')
    ap.add_argument('--explain', action='store_true',
                    help='also say for each listed loop that passes how it takes')
    a = ap.parse_args()
    here = os.path.realpath(os.path.join(os.path.dirname(__file__), '..', '..'))
    root = os.path.realpath(a.root or (os.path.dirname(os.path.realpath(a.files[0])) if a.files else here))
    jobs = []
    if a.files:
        for f in a.files:
            ONLY.add(repo_path(root, os.path.realpath(f)))
            jobs.append((os.path.realpath(f), ['-std=c++20', '-I' + here, '-I' + root, '-x', 'c++']))
    else:
        build = a.configure or a.build or os.path.join(root, 'build', 'release')
        if a.configure:
            r = subprocess.run(['cmake', '-S', root, '-B', build, '-G', 'Ninja',
                                '-DCMAKE_BUILD_TYPE=Release', '-DGM3_COUNT_GUEST_ACCESSES=ON',
                                '-DCMAKE_EXPORT_COMPILE_COMMANDS=ON'], capture_output=True, text=True)
            if r.returncode != 0:
                print(r.stdout[-2000:] + r.stderr[-2000:])
                print('loop_check: could not configure %s' % build)
                return 2
        import json
        with open(os.path.join(build, 'compile_commands.json')) as f:
            entries = json.load(f)
        # A build of another checkout of the tree (the build's source is not this tree): its
        # sources and include folders are read here, in this tree.
        source = root
        try:
            with open(os.path.join(build, 'CMakeCache.txt')) as f:
                for line in f:
                    if line.startswith('CMAKE_HOME_DIRECTORY:'):
                        source = os.path.realpath(line.split('=', 1)[1].strip())
        except OSError:
            pass
        seen = set()
        for e in entries:
            path = os.path.realpath(os.path.join(e.get('directory', '.'), e['file']))
            flags = flags_of(e)
            if source != root and path.startswith(source + os.sep):
                path = root + path[len(source):]
                out_dir = os.path.realpath(build)
                flags = [('-I' + root + f[2 + len(source):])
                         if f.startswith('-I' + source) and not f.startswith('-I' + out_dir) else f
                         for f in flags]
            rel = repo_path(root, path)
            if not wanted(rel) or path in seen or not os.path.exists(path):
                continue
            seen.add(path)
            jobs.append((path, flags))
    results = []
    with multiprocessing.Pool(max(1, a.j), initializer=init_worker,
                              initargs=(root, resource_dir(), sorted(ONLY), a.parameters)) as pool:
        for r in pool.imap_unordered(parse_one, jobs, chunksize=1):
            results.append(r)
    return judge(root, results, a.out, a.explain, a.takers)


def judge(root, results, out_path, explain=False, takers_mode='sure'):
    funcs = {}
    errors = []
    for r in results:
        if r['errors']:
            errors.append((r['tu'], r['errors']))
        for f in r['functions']:
            funcs.setdefault(f['usr'], f)
    # The takers: a take on every path through the body, or a call there of a taker (a fixpoint
    # over the call graph).
    barrier = {u for u, f in funcs.items()
               if f['name'].startswith('gm3::') and f['name'].count('::') == 1
               and f['name'].split('::')[1] in NOT_TAKERS}
    # --takers any: a take on any path counts (what the call graph reaches, a looser reading).
    takes = (lambda f: f['take']) if takers_mode == 'any' else (lambda f: 'take' in f['sure'])
    edges = 'calls' if takers_mode == 'any' else 'sure'
    takers = {u for u, f in funcs.items() if takes(f)}
    callers = {}
    for u, f in funcs.items():
        if u in barrier:
            continue
        for c in f[edges]:
            callers.setdefault(c, set()).add(u)
    through = {}  # a taker -> the callee it takes through
    # Two paths that each take ("both:" entries of the sure calls, SureCalls.split): a function
    # takes surely when each path holds a take or a call of a taker, found with the rest.
    both = {}
    if takers_mode == 'sure':
        for u, f in funcs.items():
            if u in barrier:
                continue
            for c in f['sure']:
                if c.startswith('both:'):
                    both.setdefault(u, []).append(json.loads(c[5:]))

    def spread(work):
        while work:
            u = work.pop(0)
            for c in callers.get(u, ()):
                if c not in takers:
                    takers.add(c)
                    through[c] = u
                    work.append(c)
    spread(list(takers))

    def path_takes(calls):
        return next((c for c in calls if c == 'take' or c in takers or
                     (c.startswith('both:') and all(path_takes(p) for p in json.loads(c[5:])))), None)
    changed = True
    while changed:
        changed = False
        for u, paths in both.items():
            if u in takers:
                continue
            for pair in paths:
                found = [path_takes(p) for p in pair]
                if all(found):
                    takers.add(u)
                    if found[0] != 'take':
                        through[u] = found[0]
                    spread([u])
                    changed = True
                    break

    def take_chain(u):
        chain = [funcs[u]['name']]
        while u in through and len(chain) < 12:
            u = through[u]
            chain.append(funcs[u]['name'] if u in funcs else u)
        return ' -> '.join(chain)
    # The reader helpers: a returned value that derives from a read, or from a reader's result.
    reason_of = {}

    def direct(f):
        return [w for w in f['ret'] if not w.startswith(('helper:', 'param:'))]
    for u, f in funcs.items():
        d = direct(f)
        if d:
            reason_of[u] = d[0]
    changed = True
    while changed:
        changed = False
        for u, f in funcs.items():
            if u in reason_of:
                continue
            for w in f['ret']:
                if w.startswith('helper:') and w[7:] in reason_of:
                    reason_of[u] = 'through %s' % funcs[w[7:]]['name']
                    changed = True
                    break

    def base(toks, given):
        """What a set of tokens stands for, a parameter's by what its callers give it."""
        out = set()
        for w in toks:
            if w.startswith('helper:'):
                h = w[7:]
                if h in reason_of:
                    out.add('the reader %s (%s)' % (funcs[h]['name'], reason_of[h]))
            elif w.startswith('param:'):
                out |= given.get(int(w[6:]), set())
            else:
                out.add(w)
        return out

    # The parameters: what every call in the tree gives each one (a fixpoint over the call
    # sites), kept as its reasons and the first caller that gave it one.
    param_taint, param_from = {}, {}
    changed = True
    while changed:
        changed = False
        for u, f in funcs.items():
            given = param_taint.get(u, {})
            for key, args in f['sites']:
                if key not in funcs:
                    continue
                to = param_taint.setdefault(key, {})
                for i, toks in args.items():
                    got = base(toks, given)
                    have = to.setdefault(int(i), set())
                    if not got <= have:
                        have |= got
                        param_from.setdefault((key, int(i)), f['name'])
                        changed = True

    def why(u, loop):
        f = funcs[u]
        said = set()
        given = param_taint.get(u, {})
        for w in loop['why']:
            if w.startswith('param:'):
                i = int(w[6:])
                got = given.get(i)
                if got:
                    name = f['params'][i] if i < len(f['params']) else '#%d' % i
                    said.add('its parameter %s (%s, given by %s)' % (
                        name, ', '.join(sorted(got)[:2]), param_from.get((u, i), '?')))
            else:
                said |= base([w], given)
        return sorted(said)
    listed, failing, folders, passed = 0, [], {}, []
    seen = set()
    for u, f in sorted(funcs.items(), key=lambda kv: (kv[1]['file'], kv[1]['line'])):
        for lp in f['loops']:
            where = (lp['file'], lp['line'])
            if where in seen:
                continue
            reasons = why(u, lp)
            if not reasons:
                continue
            seen.add(where)
            listed += 1
            if lp['take']:
                passed.append('%s:%d: takes in its own body' % where)
                continue
            if lp.get('paid'):
                passed.append('%s:%d: takes before it runs (for its count %s)' % (where + (lp['paid'],)))
                continue
            taking = [c for c in lp['calls'] if c in takers]
            if taking:
                passed.append('%s:%d: takes through %s' % (where + (take_chain(taking[0]),)))
                continue
            comment = bound_comment(root, lp['file'], lp['line'])
            if comment == 'ok':
                passed.append('%s:%d: bounded by its comment' % where)
                continue
            tail = comment or 'takes nothing per step and carries no bound comment'
            failing.append('%s:%d: in %s: its end depends on %s; %s' % (
                lp['file'], lp['line'], f['name'], ', '.join(reasons[:4]), tail))
            folder = '/'.join(lp['file'].split('/')[:2])
            folders[folder] = folders.get(folder, 0) + 1
    lines = sorted(failing, key=lambda s: (s.split(':')[0], int(s.split(':')[1])))
    if explain:
        lines = sorted(passed) + lines
    for tu, errs in sorted(errors):
        lines.append('%s: not parsed cleanly: %s' % (tu, '; '.join(errs)))
    if folders:
        lines.append('by folder: ' + ', '.join('%s %d' % kv for kv in sorted(folders.items())))
    lines.append('loop_check: %d loops fail (of %d listed whose end comes from data, in %d functions '
                 'of %d translation units; %d readers, %d takers)%s' % (
                     len(failing), listed, len(funcs), len(results), len(reason_of), len(takers),
                     '; %d translation units not parsed cleanly' % len(errors) if errors else ''))
    text = '\n'.join(lines) + '\n'
    sys.stdout.write(text)
    if out_path:
        with open(out_path + '.tmp', 'w') as f:
            f.write(text)
        os.replace(out_path + '.tmp', out_path)
    if errors:
        return 2
    return 1 if failing else 0


if __name__ == '__main__':
    sys.exit(main())
