// time: monotonic, monotonic_ns, sleep, time, time_ns, localtime, gmtime, mktime, struct_time.
// The wall clock is read as integer seconds: a single-precision float cannot hold
// today's seconds since 1970 to better than two minutes.
#include "shared-bindings/time/__init__.h"

#include <cmath>

#include "ports/zephyr-fw/supervisor/port_time.h"
#include "py/mpz.h"
#include "py/objint.h"
#include "py/objnamedtuple.h"
#include "py/runtime.h"

namespace {

// Beyond about +-300 million years the year no longer fits the field.
constexpr int64_t SECONDS_LIMIT = 10000000000000000LL;

// A single-precision float keeps at most 24 significant bits. Past 2^24 ticks, 512 s after start,
// neighbouring ticks begin to share one value, so short intervals are better taken from
// monotonic_ns.
vt_obj_t time_monotonic() {
    return vt_obj_new_float(static_cast<vt_float_t>(common_hal_time_monotonic_subticks()) / 32768.0f);
}
VT_DEFINE_CONST_FUN_OBJ_0(time_monotonic_obj, time_monotonic);

vt_obj_t time_monotonic_ns() {
    // 1/32768 s is 1953125/64 ns.
    uint64_t sub = common_hal_time_monotonic_subticks();
    // Whole groups of 64 ticks are converted first and the remainder apart, so the full tick count
    // is never multiplied by 1953125 before a division, which would overflow far sooner. For 100
    // ticks, 1 * 1953125 plus 36 * 1953125 / 64 = 1098632 gives 3051757 ns, rounded down.
    return vt_obj_new_int_from_ull(sub / 64 * 1953125 + sub % 64 * 1953125 / 64);
}
VT_DEFINE_CONST_FUN_OBJ_0(time_monotonic_ns_obj, time_monotonic_ns);

vt_obj_t time_sleep(vt_obj_t seconds_in) {
    vt_float_t seconds = vt_obj_get_float(seconds_in);
    // NaN is the one value unequal to itself. It needs its own test because NaN < 0 is false, and
    // the loop below would then end at once without a sleep.
    if (seconds != seconds) {
        vt_raise_ValueError(VT_ERROR_TEXT("Invalid value NaN (not a number)"));
    }
    if (seconds < 0) {
        vt_raise_ValueError(VT_ERROR_TEXT("sleep length must be non-negative"));
    }
    // Rounds to whole milliseconds, so 0.0004 s becomes 0 and the loop is skipped, as it is for
    // sleep(0).
    double ms = std::round(static_cast<double>(seconds) * 1000.0);
    constexpr double CHUNK = 1000000000.0;  // long sleeps in steps the delay's argument can hold
    // A sleep of 2500000 s is 2.5e9 ms and runs as steps of 1e9, 1e9 and 5e8, each within 32 bits.
    // An infinite length never runs down, so it can end only by an exception.
    while (ms > 0) {
        double step = ms < CHUNK ? ms : CHUNK;
        common_hal_time_delay_ms(static_cast<uint32_t>(step));
        // The delay returns early when an exception is pending, so pending work is handled after
        // each step rather than once at the end.
        vt_handle_pending(true);
        ms -= step;
    }
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_1(time_sleep_obj, time_sleep);

vt_obj_t time_time() {
    int64_t s;
    uint32_t ns;
    port_get_wall_time(&s, &ns);
    return vt_obj_new_int_from_ll(s);
}
VT_DEFINE_CONST_FUN_OBJ_0(time_time_obj, time_time);

vt_obj_t time_time_ns() {
    int64_t s;
    uint32_t ns;
    port_get_wall_time(&s, &ns);
    // Both parts come from one clock read, so they belong to the same instant. The 64-bit product
    // holds until the year 2262.
    return vt_obj_new_int_from_ll(s * 1000000000LL + ns);
}
VT_DEFINE_CONST_FUN_OBJ_0(time_time_ns_obj, time_time_ns);

// An integer (or a float, floored) as 64-bit seconds.
int64_t seconds_of(vt_obj_t o) {
    long long v = 0;
    if (vt_obj_is_float(o)) {
        vt_float_t f = vt_obj_float_get(o);
        if (f != f) {
            vt_raise_ValueError(VT_ERROR_TEXT("Invalid value NaN (not a number)"));
        }
        // Tested before the cast because converting a double beyond the 64-bit range is undefined.
        // Infinities fail here too, and floats that pass need no further limit check.
        if (!(std::fabs(f) < 1e16f)) {
            vt_raise_OverflowError_varg(VT_ERROR_TEXT("timestamp out of range for platform time_t"));
        }
        // Floor rounds towards the past, where a plain cast would round towards zero: -1.5 becomes
        // -2, the second that contains that instant.
        return static_cast<int64_t>(std::floor(static_cast<double>(f)));
    }
    if (vt_obj_is_small_int(o)) {
        v = VT_OBJ_SMALL_INT_VALUE(o);
    } else if (vt_obj_is_exact_type(o, &vt_type_int)) {
        // A big integer that does not fit 64 bits fails here; one that fits still has to pass the
        // tighter limit below.
        if (!mpz_as_ll_checked(&VT_OBJ_TO_PTR<vt_obj_int_t>(o)->mpz, &v)) {
            vt_raise_OverflowError_varg(VT_ERROR_TEXT("timestamp out of range for platform time_t"));
        }
    } else if (vt_obj_is_bool(o)) {
        // True counts as 1 and False as 0, so localtime(True) is one second past midnight on
        // 1970-01-01.
        v = o == vt_const_true;
    } else {
        vt_raise_TypeError_varg(VT_ERROR_TEXT("'%s' object cannot be interpreted as an integer"),
                                vt_obj_get_type_str(o));
    }
    if (v > SECONDS_LIMIT || v < -SECONDS_LIMIT) {
        vt_raise_OverflowError_varg(VT_ERROR_TEXT("timestamp out of range for platform time_t"));
    }
    return v;
}

vt_obj_t struct_time_from_seconds(int64_t seconds) {
    vt_time_date_t d;
    vt_time_seconds_to_date(seconds, &d);
    // The order must match struct_time_fields, since names and positions refer to the same items.
    // The year goes through the 64-bit constructor because it can be far larger than the other
    // fields. The closing 0 is tm_isdst: UTC has no daylight saving.
    vt_obj_t items[9] = {
        vt_obj_new_int_from_ll(d.year), VT_OBJ_NEW_SMALL_INT(d.month),  VT_OBJ_NEW_SMALL_INT(d.mday),
        VT_OBJ_NEW_SMALL_INT(d.hour),   VT_OBJ_NEW_SMALL_INT(d.minute), VT_OBJ_NEW_SMALL_INT(d.second),
        VT_OBJ_NEW_SMALL_INT(d.wday),   VT_OBJ_NEW_SMALL_INT(d.yday),   VT_OBJ_NEW_SMALL_INT(0),
    };
    return vt_namedtuple_new(&vt_type_struct_time, 9, items);
}

// The board keeps UTC: localtime and gmtime agree.
vt_obj_t time_localtime(size_t n_args, const vt_obj_t *args) {
    // An explicit None means the current time, just like no argument; the nanoseconds of the clock
    // read are dropped.
    if (n_args == 0 || args[0] == vt_const_none) {
        int64_t s;
        uint32_t ns;
        port_get_wall_time(&s, &ns);
        return struct_time_from_seconds(s);
    }
    return struct_time_from_seconds(seconds_of(args[0]));
}
VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(time_localtime_obj, 0, 1, time_localtime);

vt_obj_t time_mktime(vt_obj_t t) {
    // A struct_time or a plain tuple passes; a list is refused, although the struct_time
    // constructor accepts one.
    if (!vt_obj_is_tuple_compatible(t)) {
        vt_raise_TypeError(VT_ERROR_TEXT("Tuple or struct_time argument required"));
    }
    size_t n;
    vt_obj_t *items;
    vt_obj_tuple_get(t, &n, &items);
    // All nine items are required even though six are used, so a six-item date tuple is an error.
    if (n != 9) {
        vt_raise_TypeError_varg(VT_ERROR_TEXT("mktime(): illegal time tuple argument"));
    }
    int64_t f[6];
    for (size_t i = 0; i < 6; i++) {
        // seconds_of would accept a float and floor it, so this check comes first to keep
        // fractional fields out. The last three items are not looked at, neither their values nor
        // their types.
        if (!vt_obj_is_int(items[i])) {
            vt_raise_TypeError_varg(VT_ERROR_TEXT("'%s' object cannot be interpreted as an integer"),
                                    vt_obj_get_type_str(items[i]));
        }
        f[i] = seconds_of(items[i]);
    }
    // 300 million years are about 9.5e15 seconds, so the year's share of the result stays well
    // inside 64 bits.
    if (f[0] > 300000000 || f[0] < -300000000) {
        vt_raise_OverflowError_varg(VT_ERROR_TEXT("mktime argument out of range"));
    }
    // Fields may lie outside their calendar range: (2024, 13, 1, 0, 0, 0) carries into January
    // 2025 and gives 1735689600.
    int64_t s = vt_time_date_to_seconds(f[0], f[1], f[2], f[3], f[4], f[5]);
    return vt_obj_new_int_from_ll(s);
}
VT_DEFINE_CONST_FUN_OBJ_1(time_mktime_obj, time_mktime);

vt_obj_t struct_time_make_new(const vt_obj_type_t *type, size_t n_args, size_t n_kw, const vt_obj_t *args) {
    vt_arg_check_num_sig(n_args, n_kw, VT_OBJ_FUN_MAKE_SIG(1, 1, false));
    // Going through the tuple constructor lets any iterable serve as the argument and gives a
    // length to check. The items' types are not checked here; mktime tests the six it reads.
    vt_obj_t t = vt_call_function_1(VT_OBJ_FROM_PTR(&vt_type_tuple), args[0]);
    size_t n;
    vt_obj_t *items;
    vt_obj_tuple_get(t, &n, &items);
    if (n != 9) {
        vt_raise_TypeError_varg(VT_ERROR_TEXT("time.struct_time() takes a 9-sequence (%d-sequence given)"),
                                static_cast<int>(n));
    }
    return vt_namedtuple_new(&vt_type_struct_time, n, items);
}

// Position in this list is the item's index in the tuple. Reordering it would make the names
// disagree with struct_time_from_seconds and with mktime, which reads year to second from items 0
// to 5.
const vt_rom_obj_tuple_t<9> struct_time_fields = {
    {&vt_type_tuple},
    9,
    {VT_ROM_QSTR(VT_QSTR_tm_year), VT_ROM_QSTR(VT_QSTR_tm_mon), VT_ROM_QSTR(VT_QSTR_tm_mday),
     VT_ROM_QSTR(VT_QSTR_tm_hour), VT_ROM_QSTR(VT_QSTR_tm_min), VT_ROM_QSTR(VT_QSTR_tm_sec),
     VT_ROM_QSTR(VT_QSTR_tm_wday), VT_ROM_QSTR(VT_QSTR_tm_yday), VT_ROM_QSTR(VT_QSTR_tm_isdst)}};

const vt_rom_map_elem_t struct_time_locals_table[] = {
    {VT_ROM_QSTR(VT_QSTR__fields), VT_ROM_PTR(&struct_time_fields)},
    {VT_ROM_QSTR(VT_QSTR___module__), VT_ROM_QSTR(VT_QSTR_time)},
};
VT_DEFINE_CONST_DICT(struct_time_locals, struct_time_locals_table);

}  // namespace

// Behaves as a tuple with named items: iteration and the parent type are the tuple's, while
// printing, operators, attributes and indexing use the shared named-tuple handlers. It stands
// outside the unnamed namespace because the header declares it for other modules.
VT_DEFINE_CONST_OBJ_TYPE(vt_type_struct_time, VT_QSTR_struct_time, VT_TYPE_FLAG_EQ_ANY_TYPE,
    make_new, struct_time_make_new,
    print, vt_namedtuple_print,
    unary_op, vt_namedtuple_unary_op,
    binary_op, vt_namedtuple_binary_op,
    attr, vt_namedtuple_attr,
    subscr, vt_namedtuple_subscr,
    iter, vt_obj_tuple_getiter,
    parent, static_cast<const void *>(&vt_type_tuple),
    locals_dict, VT_DICT_PTR(&struct_time_locals));

namespace {

// gmtime and localtime are two names for one function object, so a change to either affects both.
const vt_rom_map_elem_t time_module_globals_table[] = {
    {VT_ROM_QSTR(VT_QSTR___name__), VT_ROM_QSTR(VT_QSTR_time)},
    {VT_ROM_QSTR(VT_QSTR_gmtime), VT_ROM_PTR(&time_localtime_obj)},
    {VT_ROM_QSTR(VT_QSTR_localtime), VT_ROM_PTR(&time_localtime_obj)},
    {VT_ROM_QSTR(VT_QSTR_mktime), VT_ROM_PTR(&time_mktime_obj)},
    {VT_ROM_QSTR(VT_QSTR_monotonic), VT_ROM_PTR(&time_monotonic_obj)},
    {VT_ROM_QSTR(VT_QSTR_monotonic_ns), VT_ROM_PTR(&time_monotonic_ns_obj)},
    {VT_ROM_QSTR(VT_QSTR_sleep), VT_ROM_PTR(&time_sleep_obj)},
    {VT_ROM_QSTR(VT_QSTR_struct_time), VT_ROM_PTR(&vt_type_struct_time)},
    {VT_ROM_QSTR(VT_QSTR_time), VT_ROM_PTR(&time_time_obj)},
    {VT_ROM_QSTR(VT_QSTR_time_ns), VT_ROM_PTR(&time_time_ns_obj)},
};
VT_DEFINE_CONST_DICT(time_module_globals, time_module_globals_table);

}  // namespace

const vt_obj_module_t vt_module_time = {{&vt_type_module}, VT_DICT_PTR(&time_module_globals)};
