// The generic stream methods over the stream protocol record.
#include "py/stream.h"

#include <cerrno>

#include "py/objstr.h"
#include "py/runtime.h"

// An object that is no stream gets the same error as a stream lacking the operation. With flags of
// 0 only the first of these is checked. The result is never null.
const vt_stream_p_t *vt_get_stream_raise(vt_obj_t o, int flags) {
    const vt_stream_p_t *s = vt_get_stream(o);
    if (s == nullptr || ((flags & VT_STREAM_OP_READ) && s->read == nullptr) ||
        ((flags & VT_STREAM_OP_WRITE) && s->write == nullptr) || ((flags & VT_STREAM_OP_IOCTL) && s->ioctl == nullptr)) {
        vt_raise_OSError(EOPNOTSUPP);
    }
    return s;
}

// The record is used here without a check, so callers first make sure, through
// vt_get_stream_raise, that the stream has the needed operation. A size of 0 returns 0 with no
// error and never calls the stream.
vt_uint_t vt_stream_rw(vt_obj_t stream, void *buf_in, vt_uint_t size, int *errcode, int flags) {
    byte *buf = static_cast<byte *>(buf_in);
    const vt_stream_p_t *s = vt_get_stream(stream);
    vt_uint_t done = 0;
    *errcode = 0;
    while (size > 0) {
        vt_uint_t n = (flags & VT_STREAM_RW_WRITE) ? s->write(stream, buf, size, errcode)
                                                   : s->read(stream, buf, size, errcode);
        if (n == VT_STREAM_ERROR) {
            // Running dry after some progress is a success: if 60 of 100 bytes moved before
            // EAGAIN, the result is 60 with no error. Other errors stay in errcode beside the
            // count, so callers must look at both.
            if (*errcode == EAGAIN && done > 0) {
                *errcode = 0;  // what was moved counts
            }
            return done;
        }
        if (n == 0) {
            return done;  // end of stream
        }
        // A stream may move less than it was asked to, so the next call continues with the
        // remainder.
        buf += n;
        size -= n;
        done += n;
        if (flags & VT_STREAM_RW_ONCE) {
            break;
        }
    }
    return done;
}

vt_obj_t vt_stream_write(vt_obj_t self_in, const void *buf, size_t len, int flags) {
    int error;
    // Called only for its check, which must come before vt_stream_rw uses the record.
    vt_get_stream_raise(self_in, VT_STREAM_OP_WRITE);
    // The cast only fits the shared signature: with the write flag forced on, the buffer goes to
    // write, which takes it as const.
    vt_uint_t n = vt_stream_rw(self_in, const_cast<void *>(buf), len, &error, flags | VT_STREAM_RW_WRITE);
    if (error != 0) {
        // vt_stream_rw leaves EAGAIN set only when nothing was moved, so None means that no byte
        // was taken.
        if (error == EAGAIN && n == 0) {
            return vt_const_none;  // a non-blocking stream that takes nothing now
        }
        vt_raise_OSError(error);
    }
    return VT_OBJ_NEW_SMALL_INT(n);
}

void vt_stream_write_adaptor(void *self, const char *buf, size_t len) {
    vt_stream_write(reinterpret_cast<vt_obj_t>(self), buf, len, VT_STREAM_RW_WRITE);
}

// Common path of close, seek, flush and the Python-level ioctl. error is read only after
// VT_STREAM_ERROR, since a successful ioctl need not set it.
static vt_uint_t stream_ioctl_raise(vt_obj_t stream, vt_uint_t request, uintptr_t arg) {
    const vt_stream_p_t *s = vt_get_stream_raise(stream, VT_STREAM_OP_IOCTL);
    int error;
    vt_uint_t r = s->ioctl(stream, request, arg, &error);
    if (r == VT_STREAM_ERROR) {
        vt_raise_OSError(error);
    }
    return r;
}

void vt_stream_close(vt_obj_t stream) { stream_ioctl_raise(stream, VT_STREAM_CLOSE, 0); }

int32_t vt_stream_seek(vt_obj_t stream, int32_t offset, int whence) {
    // The record travels by address as the ioctl argument, and the stream overwrites offset with
    // the new position. Offset 0 with whence 2 therefore returns the position of the end.
    vt_stream_seek_t seek{offset, whence};
    stream_ioctl_raise(stream, VT_STREAM_SEEK, reinterpret_cast<uintptr_t>(&seek));
    return seek.offset;
}

// ---- Reading ----

// A result of the stream's kind from a byte buffer (takes the vstr's buffer).
static vt_obj_t stream_result(const vt_stream_p_t *s, vstr_t *vstr) {
    if (s->is_text) {
        return vt_obj_new_str_from_vstr(vstr);  // raises UnicodeError on a cut character
    }
    return vt_obj_new_bytes_from_vstr(vstr);
}

// The bytes from the position to the end of a seekable stream (a file); false when the
// stream cannot seek, and then its position is unchanged.
static bool stream_bytes_left(vt_obj_t self_in, const vt_stream_p_t *s, size_t *left) {
    // Failure here is an answer and not an error: the caller then reads in pieces.
    if (s->ioctl == nullptr) {
        return false;
    }
    int error;
    // Moving by 0 from the current place changes nothing and reports the position.
    vt_stream_seek_t here = {0, 1};
    if (s->ioctl(self_in, VT_STREAM_SEEK, reinterpret_cast<uintptr_t>(&here), &error) == VT_STREAM_ERROR) {
        return false;
    }
    vt_stream_seek_t end = {0, 2};
    if (s->ioctl(self_in, VT_STREAM_SEEK, reinterpret_cast<uintptr_t>(&end), &error) == VT_STREAM_ERROR) {
        return false;
    }
    // The stream now stands at its end, so it must go back before anything is read. If that fails,
    // reading in pieces would find no data, hence the raise in place of false. At position 10 of a
    // 50-byte file the result is 40; a position past the end gives 0.
    vt_stream_seek_t back = {here.offset, 0};
    if (s->ioctl(self_in, VT_STREAM_SEEK, reinterpret_cast<uintptr_t>(&back), &error) == VT_STREAM_ERROR) {
        vt_raise_OSError(error);
    }
    *left = end.offset > here.offset ? static_cast<size_t>(end.offset - here.offset) : 0;
    return true;
}

// Read everything up to the end of the stream: a file in one buffer of its size, other
// streams in pieces.
static vt_obj_t stream_readall(vt_obj_t self_in, const vt_stream_p_t *s) {
    size_t left;
    if (stream_bytes_left(self_in, s, &left)) {
        vstr_t vstr;
        vstr_init_len(&vstr, left);
        int error;
        vt_uint_t n = vt_stream_rw(self_in, vstr.buf, left, &error, VT_STREAM_RW_READ);
        // The buffer is released before raising, because control does not come back here.
        if (error != 0) {
            vstr_clear(&vstr);
            vt_raise_OSError(error);
        }
        // The file may have delivered less than its measured size, so the length is cut to what
        // was read.
        vstr.len = n;
        return stream_result(s, &vstr);
    }
    vstr_t vstr;
    vstr_init(&vstr, 64);
    for (;;) {
        // Each round reserves 64 bytes, reads into them and cuts off the unused part: a read of 20
        // bytes trims 44. The length thus counts only real data between rounds.
        char *p = vstr_add_len(&vstr, 64);  // may raise
        int error;
        vt_uint_t n = s->read(self_in, p, 64, &error);
        if (n == VT_STREAM_ERROR) {
            // A failed read filled nothing, so the whole reserve goes before the length is tested;
            // otherwise it would look like data.
            vstr_cut_tail_bytes(&vstr, 64);
            // Data collected before a non-blocking stream ran dry is returned. With none collected
            // the result is None, which sets "nothing yet" apart from the empty result at the end
            // of the stream.
            if (error == EAGAIN && vstr.len > 0) {
                break;
            }
            vstr_clear(&vstr);
            if (error == EAGAIN) {
                return vt_const_none;
            }
            vt_raise_OSError(error);
        }
        vstr_cut_tail_bytes(&vstr, 64 - n);
        if (n == 0) {
            break;
        }
    }
    return stream_result(s, &vstr);
}

static vt_obj_t stream_read_generic(size_t n_args, const vt_obj_t *args, int flags) {
    const vt_stream_p_t *s = vt_get_stream_raise(args[0], VT_STREAM_OP_READ);
    // A missing size, None and any negative number all mean reading to the end.
    vt_int_t sz = -1;
    if (n_args > 1 && args[1] != vt_const_none) {
        sz = vt_obj_get_int(args[1]);
    }
    if (sz < 0) {
        return stream_readall(args[0], s);
    }
    if (s->is_text) {
        // Read whole characters: sz counts code points.
        vstr_t vstr;
        // Room for one byte per character to begin with; longer characters make the buffer grow.
        vstr_init(&vstr, sz + 1);
        vt_int_t chars = 0;
        // The byte length of sz characters is not known beforehand, and bytes read too far could
        // not be put back, so the stream is read byte by byte. Reading 2 characters of "é!" takes
        // three bytes: 0xc3 counts one and pulls in 0xa9, then "!" counts the second.
        while (chars < sz) {
            byte c;
            int error;
            vt_uint_t n = s->read(args[0], &c, 1, &error);
            if (n == VT_STREAM_ERROR) {
                if (error == EAGAIN) {
                    break;
                }
                vstr_clear(&vstr);
                vt_raise_OSError(error);
            }
            if (n == 0) {
                break;
            }
            vstr_add_byte(&vstr, c);
            if (!utf8_is_cont_byte(c)) {
                ++chars;
            }
            // Complete a multi-byte character before counting the next one.
            int more = (c >= 0xf0) ? 3 : (c >= 0xe0) ? 2 : (c >= 0xc0) ? 1 : 0;
            // The lead byte tells how many bytes follow: 0xe2 lies in the range from 0xe0 to 0xef,
            // so two more are read.
            for (int i = 0; i < more; ++i) {
                n = s->read(args[0], &c, 1, &error);
                if (n == VT_STREAM_ERROR || n == 0) {
                    break;
                }
                vstr_add_byte(&vstr, c);
            }
        }
        return stream_result(s, &vstr);
    }
    vstr_t vstr;
    vstr_init_len(&vstr, sz);
    int error;
    vt_uint_t n = vt_stream_rw(args[0], vstr.buf, sz, &error, flags);
    // An error is reported only if nothing was read. Bytes already taken from the stream are
    // returned, since a later read could not fetch them again.
    if (error != 0 && n == 0) {
        vstr_clear(&vstr);
        if (error == EAGAIN) {
            return vt_const_none;
        }
        vt_raise_OSError(error);
    }
    vstr.len = n;
    return stream_result(s, &vstr);
}

static vt_obj_t stream_read(size_t n_args, const vt_obj_t *args) { return stream_read_generic(n_args, args, VT_STREAM_RW_READ); }
VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vt_stream_read_obj, 1, 2, stream_read);

// For a sized read of bytes, the extra flag ends the transfer after one successful call, so the
// result may be shorter than asked even before the end of the stream.
static vt_obj_t stream_read1(size_t n_args, const vt_obj_t *args) {
    return stream_read_generic(n_args, args, VT_STREAM_RW_READ | VT_STREAM_RW_ONCE);
}
VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vt_stream_read1_obj, 1, 2, stream_read1);

static vt_obj_t stream_readinto(size_t n_args, const vt_obj_t *args) {
    vt_get_stream_raise(args[0], VT_STREAM_OP_READ);
    vt_buffer_info_t info;
    // Asks for writable memory, as the stream stores straight into the caller's object.
    vt_get_buffer_raise(args[1], &info, VT_BUFFER_WRITE);
    size_t len = info.len;
    // The optional count can only lower the limit. With a 16-byte buffer, 4 reads up to 4, while
    // 100 or a negative count still reads up to 16.
    if (n_args > 2) {
        vt_int_t want = vt_obj_get_int(args[2]);
        if (want >= 0 && static_cast<size_t>(want) < len) {
            len = want;
        }
    }
    int error;
    vt_uint_t n = vt_stream_rw(args[0], info.buf, len, &error, VT_STREAM_RW_READ);
    if (error != 0 && n == 0) {
        if (error == EAGAIN) {
            return vt_const_none;
        }
        vt_raise_OSError(error);
    }
    return VT_OBJ_NEW_SMALL_INT(n);
}
VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vt_stream_readinto_obj, 2, 3, stream_readinto);

// One line including its "\n", at most max_len bytes (negative: no limit).
static vt_obj_t stream_readline_impl(vt_obj_t self_in, vt_int_t max_len) {
    const vt_stream_p_t *s = vt_get_stream_raise(self_in, VT_STREAM_OP_READ);
    vstr_t vstr;
    vstr_init(&vstr, 16);
    // A limit of 0 returns an empty line without touching the stream.
    while (max_len < 0 || vstr.len < static_cast<size_t>(max_len)) {
        byte c;
        int error;
        // Single-byte reads leave whatever follows the newline in the stream for the next call.
        vt_uint_t n = s->read(self_in, &c, 1, &error);
        if (n == VT_STREAM_ERROR) {
            // A line cut short by EAGAIN is returned without its newline; None is returned only if
            // no byte had arrived.
            if (error == EAGAIN && vstr.len > 0) {
                break;
            }
            vstr_clear(&vstr);
            if (error == EAGAIN) {
                return vt_const_none;
            }
            vt_raise_OSError(error);
        }
        if (n == 0) {
            break;
        }
        vstr_add_byte(&vstr, c);
        if (c == '\n') {
            break;
        }
    }
    return stream_result(s, &vstr);
}

static vt_obj_t stream_unbuffered_readline(size_t n_args, const vt_obj_t *args) {
    vt_int_t max_len = -1;
    if (n_args > 1 && args[1] != vt_const_none) {
        max_len = vt_obj_get_int(args[1]);
    }
    return stream_readline_impl(args[0], max_len);
}
VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vt_stream_unbuffered_readline_obj, 1, 2, stream_unbuffered_readline);

static vt_obj_t stream_unbuffered_readlines(vt_obj_t self) {
    vt_obj_t lines = vt_obj_new_list(0, nullptr);
    for (;;) {
        vt_obj_t line = stream_readline_impl(self, -1);
        // An empty result marks the end of the stream, because a blank line still holds its "\n"
        // and has length 1. None is tested first, so its length is never asked for.
        if (line == vt_const_none || vt_obj_len(line) == VT_OBJ_NEW_SMALL_INT(0)) {
            break;
        }
        vt_obj_list_append(lines, line);
    }
    return lines;
}
VT_DEFINE_CONST_FUN_OBJ_1(vt_stream_unbuffered_readlines_obj, stream_unbuffered_readlines);

vt_obj_t vt_stream_unbuffered_iter(vt_obj_t self) {
    vt_obj_t line = stream_readline_impl(self, -1);
    // The null object tells the iteration to stop. A stream with nothing ready yet ends the loop
    // in the same way.
    if (line == vt_const_none || vt_obj_len(line) == VT_OBJ_NEW_SMALL_INT(0)) {
        return VT_OBJ_NULL;
    }
    return line;
}

// ---- Writing ----

static vt_obj_t stream_write_method(size_t n_args, const vt_obj_t *args) {
    const vt_stream_p_t *s = vt_get_stream_raise(args[0], VT_STREAM_OP_WRITE);
    const char *data;
    size_t len;
    // Text streams take only str, while byte streams take any object that offers a readable
    // buffer.
    if (s->is_text) {
        if (!vt_obj_is_str(args[1])) {
            vt_obj_str_bad_implicit_conversion(args[1]);
        }
        data = vt_obj_str_get_data(args[1], &len);
    } else {
        vt_buffer_info_t info;
        vt_get_buffer_raise(args[1], &info, VT_BUFFER_READ);
        data = static_cast<const char *>(info.buf);
        len = info.len;
    }
    // Optional offset and length into the data (bytes streams).
    size_t off = 0;
    // The offset is clamped to the data: with 10 bytes, -3 becomes 0 and 25 becomes 10, which
    // leaves nothing to write. This also keeps len - off from wrapping below zero.
    if (n_args > 2) {
        vt_int_t o = vt_obj_get_int(args[2]);
        off = o < 0 ? 0 : (static_cast<size_t>(o) > len ? len : static_cast<size_t>(o));
    }
    size_t max = len - off;
    // The length can only shorten what the offset left: with 10 bytes and offset 4, a length of 20
    // still writes 6. Negative values are ignored.
    if (n_args > 3) {
        vt_int_t m = vt_obj_get_int(args[3]);
        if (m >= 0 && static_cast<size_t>(m) < max) {
            max = m;
        }
    }
    vt_obj_t n = vt_stream_write(args[0], data + off, max, VT_STREAM_RW_WRITE);
    // "héllo" takes 6 bytes in UTF-8 but reports 5. With an offset or length argument the byte
    // count is returned as it is.
    if (s->is_text && n != vt_const_none && n_args == 2) {
        // Text streams report characters written.
        return VT_OBJ_NEW_SMALL_INT(utf8_charlen(reinterpret_cast<const byte *>(data), len));
    }
    return n;
}
VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vt_stream_write_obj, 2, 4, stream_write_method);

static vt_obj_t stream_write1_method(vt_obj_t self_in, vt_obj_t arg) {
    vt_buffer_info_t info;
    vt_get_buffer_raise(arg, &info, VT_BUFFER_READ);
    // Makes at most one write call, so the returned count may be less than the buffer's length and
    // the caller has to send the rest.
    return vt_stream_write(self_in, info.buf, info.len, VT_STREAM_RW_WRITE | VT_STREAM_RW_ONCE);
}
VT_DEFINE_CONST_FUN_OBJ_2(vt_stream_write1_obj, stream_write1_method);

// ---- Control ----

static vt_obj_t stream_seek_method(size_t n_args, const vt_obj_t *args) {
    vt_int_t offset = vt_obj_get_int(args[1]);
    vt_int_t whence = n_args > 2 ? vt_obj_get_int(args[2]) : 0;
    // Checked here so that a stream's ioctl gets only the three whence values that
    // vt_stream_seek_t defines.
    if (whence < 0 || whence > 2) {
        vt_raise_OSError(EINVAL);
    }
    return vt_obj_new_int_from_uint(vt_stream_seek(args[0], offset, whence));
}
VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vt_stream_seek_obj, 2, 3, stream_seek_method);

// A seek of 0 from the current place reports the position without moving, so tell works on any
// stream that supports seeking.
static vt_obj_t stream_tell(vt_obj_t self) { return vt_obj_new_int_from_uint(vt_stream_seek(self, 0, 1)); }
VT_DEFINE_CONST_FUN_OBJ_1(vt_stream_tell_obj, stream_tell);

static vt_obj_t stream_flush(vt_obj_t self) {
    stream_ioctl_raise(self, VT_STREAM_FLUSH, 0);
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_1(vt_stream_flush_obj, stream_flush);

static vt_obj_t stream_close_method(vt_obj_t self) {
    vt_stream_close(self);
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_1(vt_stream_close_obj, stream_close_method);

// Takes self and the three exception values of a with statement. The None result is false, so an
// exception raised in the body carries on after the stream is closed.
static vt_obj_t stream___exit__(size_t n_args, const vt_obj_t *args) {
    vt_stream_close(args[0]);
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vt_stream___exit___obj, 4, 4, stream___exit__);

static vt_obj_t stream_ioctl_method(size_t n_args, const vt_obj_t *args) {
    uintptr_t arg = 0;
    if (n_args > 2) {
        vt_buffer_info_t info;
        // A writable buffer is passed by address, so the request can fill it in. Anything else
        // must be an integer and is passed by value; a missing argument is passed as 0.
        if (vt_get_buffer(args[2], &info, VT_BUFFER_WRITE)) {
            arg = reinterpret_cast<uintptr_t>(info.buf);
        } else {
            arg = vt_obj_get_int_truncated(args[2]);
        }
    }
    return vt_obj_new_int_from_uint(stream_ioctl_raise(args[0], vt_obj_get_int(args[1]), arg));
}
VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vt_stream_ioctl_obj, 2, 3, stream_ioctl_method);
