// Stable natural merge sort: ordered and strictly descending runs are found (the latter
// reversed), short runs are lengthened by binary insertion, and runs are merged under the
// classic run-stack balance rules so that the total work stays O(n log n). A merge moves the
// shorter run into a buffer and merges into the gap it leaves; without a buffer it merges in
// place by rotations (O(n log n) comparisons still, more moves).
#include "py/seqsort.h"

#include <cstring>

#include "py/gc.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/runtime.h"

namespace {

constexpr size_t MIN_MERGE = 64;      // runs shorter than about this are built by insertion
constexpr size_t MAX_PENDING = 85;    // run stack depth: enough for any 64-bit length

struct sort_run_t {
    size_t base;
    size_t len;
};

struct sorter_t {
    vt_obj_t *values;
    vt_obj_t *keys;          // one key per value, moved with it; == values when there are none
    vt_obj_t key_fn;         // called at each comparison when keys could not be kept
    size_t n;
    // Merge buffer: buf_cap value words, then (with keys) buf_cap key words.
    vt_obj_t *buf;
    size_t buf_cap;
    size_t buf_refused;      // an allocation of this many words failed: do not ask again
    // While a merge runs, n_held values sit in buf from `held` on and belong at values[gap]:
    // put back if a comparison raises.
    size_t gap;
    size_t held;
    size_t n_held;
    sort_run_t runs[MAX_PENDING];
    size_t n_runs;
};

inline bool keyed(const sorter_t *s) {
    return s->keys != s->values;
}

// a < b for two keys (or two values when there are none). May raise.
bool key_less(const sorter_t *s, vt_obj_t a, vt_obj_t b) {
    if (s->key_fn != VT_OBJ_NULL) {
        a = vt_call_function_1(s->key_fn, a);
        b = vt_call_function_1(s->key_fn, b);
    }
    if (vt_obj_is_small_int(a) && vt_obj_is_small_int(b)) {
        return VT_OBJ_SMALL_INT_VALUE(a) < VT_OBJ_SMALL_INT_VALUE(b);
    }
    vt_obj_t r = vt_binary_op(VT_BINARY_OP_LESS, a, b);
    if (r == vt_const_true) {
        return true;
    }
    return r != vt_const_false && vt_obj_is_true(r);
}

inline bool item_less(const sorter_t *s, size_t i, size_t j) {
    return key_less(s, s->keys[i], s->keys[j]);
}

void reverse_range(vt_obj_t *a, size_t lo, size_t hi) {
    while (hi > lo + 1) {
        --hi;
        vt_obj_t t = a[lo];
        a[lo] = a[hi];
        a[hi] = t;
        ++lo;
    }
}

void reverse_items(sorter_t *s, size_t lo, size_t hi) {
    reverse_range(s->values, lo, hi);
    if (keyed(s)) {
        reverse_range(s->keys, lo, hi);
    }
}

// First position in [lo, hi) whose key is greater than k (equal keys stay before k).
size_t upper_bound(const sorter_t *s, size_t lo, size_t hi, vt_obj_t k) {
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (key_less(s, k, s->keys[mid])) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    return lo;
}

// First position in [lo, hi) whose key is not less than k.
size_t lower_bound(const sorter_t *s, size_t lo, size_t hi, vt_obj_t k) {
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (key_less(s, s->keys[mid], k)) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

// [lo, start) is sorted: insert the items of [start, hi). Every comparison runs while the
// array is whole; the shift comes after the search.
void binary_insertion(sorter_t *s, size_t lo, size_t hi, size_t start) {
    for (size_t i = start; i < hi; i++) {
        size_t pos = upper_bound(s, lo, i, s->keys[i]);
        if (pos == i) {
            continue;
        }
        // Short shifts: a loop is quicker than a call.
        vt_obj_t v = s->values[i];
        for (size_t j = i; j > pos; j--) {
            s->values[j] = s->values[j - 1];
        }
        s->values[pos] = v;
        if (keyed(s)) {
            vt_obj_t k = s->keys[i];
            for (size_t j = i; j > pos; j--) {
                s->keys[j] = s->keys[j - 1];
            }
            s->keys[pos] = k;
        }
    }
}

// Length of the run at lo: non-descending, or strictly descending (then reversed, which keeps
// the sort stable because no two of its items are equal).
size_t count_run(sorter_t *s, size_t lo, size_t hi) {
    size_t i = lo + 1;
    if (i == hi) {
        return 1;
    }
    if (item_less(s, i, lo)) {
        while (i + 1 < hi && item_less(s, i + 1, i)) {
            i++;
        }
        reverse_items(s, lo, i + 1);
    } else {
        while (i + 1 < hi && !item_less(s, i + 1, i)) {
            i++;
        }
    }
    return i + 1 - lo;
}

size_t min_run_length(size_t n) {
    size_t r = 0;
    while (n >= MIN_MERGE) {
        r |= n & 1;
        n >>= 1;
    }
    return n + r;
}

// A buffer of at least need words per array, or false (then the merge runs in place).
bool ensure_buffer(sorter_t *s, size_t need) {
    if (s->buf_cap >= need) {
        return true;
    }
    if (need >= s->buf_refused) {
        return false;
    }
    size_t per_array = keyed(s) ? 2 : 1;
    m_free(s->buf);
    s->buf = nullptr;
    s->buf_cap = 0;
    // Ask once for the most any merge can need (n/2), else for this merge's need.
    size_t sizes[2] = {s->n / 2, need};
    for (size_t cap : sizes) {
        if (cap < need || cap >= s->buf_refused) {
            continue;
        }
        s->buf = m_new_maybe(vt_obj_t, cap * per_array);
        if (s->buf != nullptr) {
            s->buf_cap = cap;
            return true;
        }
        s->buf_refused = cap;
    }
    return false;
}

vt_obj_t *buf_keys(sorter_t *s) {
    return keyed(s) ? s->buf + s->buf_cap : s->buf;
}

void hold(sorter_t *s, size_t gap, size_t held, size_t n_held) {
    s->gap = gap;
    s->held = held;
    s->n_held = n_held;
}

// Copies of count items (no overlap, or dest below src) between any two places; keys
// follow values when there are keys.
void copy_items(bool with_keys, vt_obj_t *dv, vt_obj_t *dk, const vt_obj_t *sv, const vt_obj_t *sk,
                size_t count) {
    if (count == 0) {
        return;
    }
    std::memmove(dv, sv, count * sizeof(vt_obj_t));
    if (with_keys) {
        std::memmove(dk, sk, count * sizeof(vt_obj_t));
    }
}

// Galloping: the length of the prefix of n items for which before(i) holds (it holds on a
// prefix), found by probing 1, 2, 4, ... items from one end and then by binary search, so
// that a long stretch taken from one run costs a few comparisons.
template <typename P>
size_t gallop(size_t n, bool from_right, P before) {
    size_t lo, hi;  // before holds below lo, fails at hi (or hi == n)
    if (!from_right) {
        if (n == 0 || !before(0)) {
            return 0;
        }
        size_t last = 0, ofs = 1;
        while (ofs < n && before(ofs)) {
            last = ofs;
            ofs = 2 * ofs + 1;
        }
        lo = last + 1;
        hi = ofs < n ? ofs : n;
    } else {
        if (n == 0 || before(n - 1)) {
            return n;
        }
        size_t last = n - 1, ofs = 1;
        lo = 0;
        while (ofs < n) {
            size_t i = n - 1 - ofs;
            if (before(i)) {
                lo = i + 1;
                break;
            }
            last = i;
            ofs = 2 * ofs + 1;
        }
        hi = last;
    }
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (before(mid)) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

// After this many items in a row from one run, a merge gallops.
constexpr size_t MIN_GALLOP = 7;

// Merge A = [a, a + na) and B = [a + na, a + na + nb), na <= nb, with A in the buffer.
void merge_low(sorter_t *s, size_t a, size_t na, size_t nb) {
    const bool with_keys = keyed(s);
    vt_obj_t *v = s->values, *k = s->keys;
    vt_obj_t *bv = s->buf, *bk = buf_keys(s);
    copy_items(with_keys, bv, bk, v + a, k + a, na);
    size_t dest = a, pa = 0, pb = a + na, end_b = a + na + nb;
    while (pa < na && pb < end_b) {
        // One item at a time while neither run wins MIN_GALLOP times in a row.
        size_t wins_a = 0, wins_b = 0;
        while (pa < na && pb < end_b && wins_a < MIN_GALLOP && wins_b < MIN_GALLOP) {
            hold(s, dest, pa, na - pa);
            if (key_less(s, k[pb], bk[pa])) {
                v[dest] = v[pb];
                k[dest] = k[pb];
                pb++;
                wins_b++;
                wins_a = 0;
            } else {
                v[dest] = bv[pa];
                k[dest] = bk[pa];
                pa++;
                wins_a++;
                wins_b = 0;
            }
            dest++;
        }
        // Galloping while it takes long stretches.
        while (pa < na && pb < end_b) {
            hold(s, dest, pa, na - pa);
            vt_obj_t kb = k[pb];
            size_t take_a = gallop(na - pa, false, [&](size_t i) { return !key_less(s, kb, bk[pa + i]); });
            copy_items(with_keys, v + dest, k + dest, bv + pa, bk + pa, take_a);
            dest += take_a;
            pa += take_a;
            if (pa == na) {
                break;
            }
            v[dest] = v[pb];  // B's item is below A's next
            k[dest] = k[pb];
            dest++;
            pb++;
            if (pb == end_b) {
                break;
            }
            hold(s, dest, pa, na - pa);
            vt_obj_t ka = bk[pa];
            size_t take_b = gallop(end_b - pb, false, [&](size_t i) { return key_less(s, k[pb + i], ka); });
            copy_items(with_keys, v + dest, k + dest, v + pb, k + pb, take_b);
            dest += take_b;
            pb += take_b;
            if (pb == end_b) {
                break;
            }
            v[dest] = bv[pa];  // A's item is not above B's next
            k[dest] = bk[pa];
            dest++;
            pa++;
            if (take_a < MIN_GALLOP && take_b < MIN_GALLOP) {
                break;
            }
        }
    }
    s->n_held = 0;
    copy_items(with_keys, v + dest, k + dest, bv + pa, bk + pa, na - pa);
}

// The same with nb < na and B in the buffer, merging from the right.
void merge_high(sorter_t *s, size_t a, size_t na, size_t nb) {
    const bool with_keys = keyed(s);
    vt_obj_t *v = s->values, *k = s->keys;
    vt_obj_t *bv = s->buf, *bk = buf_keys(s);
    size_t b = a + na;
    copy_items(with_keys, bv, bk, v + b, k + b, nb);
    size_t dest = b + nb, end_a = b, pb = nb;  // dest, end_a, pb: one past the next item
    while (end_a > a && pb > 0) {
        size_t wins_a = 0, wins_b = 0;
        while (end_a > a && pb > 0 && wins_a < MIN_GALLOP && wins_b < MIN_GALLOP) {
            hold(s, end_a, 0, pb);
            dest--;
            if (key_less(s, bk[pb - 1], k[end_a - 1])) {
                end_a--;
                v[dest] = v[end_a];
                k[dest] = k[end_a];
                wins_a++;
                wins_b = 0;
            } else {
                pb--;
                v[dest] = bv[pb];
                k[dest] = bk[pb];
                wins_b++;
                wins_a = 0;
            }
        }
        while (end_a > a && pb > 0) {
            // A's items above B's last go next, from the right.
            hold(s, end_a, 0, pb);
            vt_obj_t kb = bk[pb - 1];
            size_t keep_a = gallop(end_a - a, true, [&](size_t i) { return !key_less(s, kb, k[a + i]); });
            size_t take_a = end_a - a - keep_a;
            dest -= take_a;
            end_a -= take_a;
            std::memmove(v + dest, v + end_a, take_a * sizeof(vt_obj_t));
            if (with_keys) {
                std::memmove(k + dest, k + end_a, take_a * sizeof(vt_obj_t));
            }
            if (end_a == a) {
                break;
            }
            dest--;  // B's last is not below A's last
            pb--;
            v[dest] = bv[pb];
            k[dest] = bk[pb];
            if (pb == 0) {
                break;
            }
            // B's items not below A's last go next.
            hold(s, end_a, 0, pb);
            vt_obj_t ka = k[end_a - 1];
            size_t keep_b = gallop(pb, true, [&](size_t i) { return key_less(s, bk[i], ka); });
            size_t take_b = pb - keep_b;
            dest -= take_b;
            pb = keep_b;
            copy_items(with_keys, v + dest, k + dest, bv + pb, bk + pb, take_b);
            if (pb == 0) {
                break;
            }
            dest--;  // A's last is above B's last
            end_a--;
            v[dest] = v[end_a];
            k[dest] = k[end_a];
            if (end_a == a) {
                break;
            }
            if (take_a < MIN_GALLOP && take_b < MIN_GALLOP) {
                break;
            }
        }
    }
    s->n_held = 0;
    copy_items(with_keys, v + a, k + a, bv, bk, pb);
}

// [lo, mid) and [mid, hi) swap places.
void rotate(sorter_t *s, size_t lo, size_t mid, size_t hi) {
    reverse_items(s, lo, mid);
    reverse_items(s, mid, hi);
    reverse_items(s, lo, hi);
}

// Merge [lo, mid) and [mid, hi) without a buffer: split the longer run in the middle, find
// where its middle item goes in the other by binary search, rotate, and merge both halves.
void merge_in_place(sorter_t *s, size_t lo, size_t mid, size_t hi) {
    vt_cstack_check();
    for (;;) {
        size_t na = mid - lo, nb = hi - mid;
        if (na == 0 || nb == 0) {
            return;
        }
        if (na + nb == 2) {
            if (item_less(s, mid, lo)) {
                reverse_items(s, lo, hi);
            }
            return;
        }
        size_t cut_a, cut_b;
        if (na > nb) {
            cut_a = lo + na / 2;
            cut_b = lower_bound(s, mid, hi, s->keys[cut_a]);
        } else {
            cut_b = mid + nb / 2;
            cut_a = upper_bound(s, lo, mid, s->keys[cut_b]);
        }
        rotate(s, cut_a, mid, cut_b);
        size_t new_mid = cut_a + (cut_b - mid);
        // Recurse into the smaller side, loop on the larger: the C stack stays logarithmic.
        if (new_mid - lo < hi - new_mid) {
            merge_in_place(s, lo, cut_a, new_mid);
            lo = new_mid;
            mid = cut_b;
        } else {
            merge_in_place(s, new_mid, cut_b, hi);
            hi = new_mid;
            mid = cut_a;
        }
    }
}

void merge_at(sorter_t *s, size_t i) {
    size_t a = s->runs[i].base, na = s->runs[i].len;
    size_t b = s->runs[i + 1].base, nb = s->runs[i + 1].len;
    s->runs[i].len = na + nb;
    if (i + 3 == s->n_runs) {
        s->runs[i + 1] = s->runs[i + 2];
    }
    s->n_runs--;
    // Items of A not above B's first, and of B not below A's last, are already in place.
    size_t k = upper_bound(s, a, b, s->keys[b]);
    na -= k - a;
    a = k;
    if (na == 0) {
        return;
    }
    nb = lower_bound(s, b, b + nb, s->keys[b - 1]) - b;
    if (nb == 0) {
        return;
    }
    size_t shorter = na <= nb ? na : nb;
    if (!ensure_buffer(s, shorter)) {
        merge_in_place(s, a, b, b + nb);
    } else if (na <= nb) {
        merge_low(s, a, na, nb);
    } else {
        merge_high(s, a, na, nb);
    }
}

// Keep the run lengths growing faster than the Fibonacci numbers from the top of the stack down.
void merge_collapse(sorter_t *s) {
    while (s->n_runs > 1) {
        size_t i = s->n_runs - 2;
        sort_run_t *r = s->runs;
        if ((i > 0 && r[i - 1].len <= r[i].len + r[i + 1].len) ||
            (i > 1 && r[i - 2].len <= r[i - 1].len + r[i].len)) {
            if (r[i - 1].len < r[i + 1].len) {
                i--;
            }
        } else if (r[i].len > r[i + 1].len) {
            return;
        }
        merge_at(s, i);
    }
}

void merge_force_collapse(sorter_t *s) {
    while (s->n_runs > 1) {
        size_t i = s->n_runs - 2;
        if (i > 0 && s->runs[i - 1].len < s->runs[i + 1].len) {
            i--;
        }
        merge_at(s, i);
    }
}

// Not inlined: the sorter lives in memory, where the handler in vt_seq_sort reads it.
__attribute__((noinline)) void sort_all(sorter_t *s, vt_obj_t key_fn) {
    if (key_fn != VT_OBJ_NULL) {
        s->keys = m_new_maybe(vt_obj_t, s->n);
        if (s->keys == nullptr) {
            s->keys = s->values;
            s->key_fn = key_fn;
        } else {
            for (size_t i = 0; i < s->n; i++) {
                s->keys[i] = vt_call_function_1(key_fn, s->values[i]);
            }
        }
    }
    size_t min_run = min_run_length(s->n);
    size_t lo = 0;
    while (lo < s->n) {
        size_t len = count_run(s, lo, s->n);
        if (len < min_run) {
            size_t forced = s->n - lo < min_run ? s->n - lo : min_run;
            binary_insertion(s, lo, lo + forced, lo + len);
            len = forced;
        }
        s->runs[s->n_runs++] = {lo, len};
        merge_collapse(s);
        lo += len;
    }
    merge_force_collapse(s);
}

}  // namespace

void vt_seq_sort(vt_obj_t *items, size_t n, vt_obj_t key_fn, bool reverse) {
    vt_cstack_check();
    if (n < 2) {
        return;
    }
    sorter_t s;
    std::memset(&s, 0, sizeof(s));
    s.values = items;
    s.keys = items;
    s.n = n;
    s.buf_refused = SIZE_MAX;
    // Python's order for reverse: reverse, sort stably, reverse back.
    if (reverse) {
        reverse_range(items, 0, n);
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        sort_all(&s, key_fn);
        nlr_pop();
    } else {
        // A comparison or key raised: put back what the merge held so that no item is lost.
        if (s.n_held != 0) {
            std::memcpy(items + s.gap, s.buf + s.held, s.n_held * sizeof(vt_obj_t));
        }
        if (reverse) {
            reverse_range(items, 0, n);
        }
        m_free(s.buf);
        if (keyed(&s)) {
            m_free(s.keys);
        }
        nlr_jump(nlr.ret_val);
    }
    if (reverse) {
        reverse_range(items, 0, n);
    }
    m_free(s.buf);
    if (keyed(&s)) {
        m_free(s.keys);
    }
}
