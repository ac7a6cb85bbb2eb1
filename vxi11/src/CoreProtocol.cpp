#include <korvan/vxi11/CoreProtocol.hpp>

namespace korvan::vxi11 {

namespace {

bool_t xdr_opaque_data(XDR* xdrs, Opaque* data)
{
    return xdr_bytes(xdrs, &data->bytes, &data->length, MAX_DATA);
}

bool_t xdr_signed(XDR* xdrs, std::int32_t* value) { return xdr_int32_t(xdrs, value); }

bool_t xdr_unsigned(XDR* xdrs, std::uint32_t* value) { return xdr_u_int32_t(xdrs, value); }

} // namespace

bool_t xdr_link_id(XDR* xdrs, std::int32_t* lid) { return xdr_signed(xdrs, lid); }

bool_t xdr_create_link_parms(XDR* xdrs, CreateLinkParms* parms)
{
    return xdr_signed(xdrs, &parms->client_id) && xdr_bool(xdrs, &parms->lock_device) &&
           xdr_unsigned(xdrs, &parms->lock_timeout) &&
           xdr_string(xdrs, &parms->device, MAX_DEVICE_NAME);
}

bool_t xdr_create_link_resp(XDR* xdrs, CreateLinkResp* resp)
{
    return xdr_signed(xdrs, &resp->error) && xdr_signed(xdrs, &resp->lid) &&
           xdr_unsigned(xdrs, &resp->abort_port) && xdr_unsigned(xdrs, &resp->max_recv_size);
}

bool_t xdr_device_write_parms(XDR* xdrs, DeviceWriteParms* parms)
{
    return xdr_signed(xdrs, &parms->lid) && xdr_unsigned(xdrs, &parms->io_timeout) &&
           xdr_unsigned(xdrs, &parms->lock_timeout) && xdr_signed(xdrs, &parms->flags) &&
           xdr_opaque_data(xdrs, &parms->data);
}

bool_t xdr_device_write_resp(XDR* xdrs, DeviceWriteResp* resp)
{
    return xdr_signed(xdrs, &resp->error) && xdr_unsigned(xdrs, &resp->size);
}

bool_t xdr_device_read_parms(XDR* xdrs, DeviceReadParms* parms)
{
    return xdr_signed(xdrs, &parms->lid) && xdr_unsigned(xdrs, &parms->request_size) &&
           xdr_unsigned(xdrs, &parms->io_timeout) && xdr_unsigned(xdrs, &parms->lock_timeout) &&
           xdr_signed(xdrs, &parms->flags) && xdr_char(xdrs, &parms->term_char);
}

bool_t xdr_device_read_resp(XDR* xdrs, DeviceReadResp* resp)
{
    return xdr_signed(xdrs, &resp->error) && xdr_signed(xdrs, &resp->reason) &&
           xdr_opaque_data(xdrs, &resp->data);
}

bool_t xdr_device_read_stb_resp(XDR* xdrs, DeviceReadStbResp* resp)
{
    return xdr_signed(xdrs, &resp->error) && xdr_u_char(xdrs, &resp->stb);
}

bool_t xdr_device_generic_parms(XDR* xdrs, DeviceGenericParms* parms)
{
    return xdr_signed(xdrs, &parms->lid) && xdr_signed(xdrs, &parms->flags) &&
           xdr_unsigned(xdrs, &parms->lock_timeout) && xdr_unsigned(xdrs, &parms->io_timeout);
}

bool_t xdr_device_lock_parms(XDR* xdrs, DeviceLockParms* parms)
{
    return xdr_signed(xdrs, &parms->lid) && xdr_signed(xdrs, &parms->flags) &&
           xdr_unsigned(xdrs, &parms->lock_timeout);
}

bool_t xdr_device_error(XDR* xdrs, DeviceError* error) { return xdr_signed(xdrs, &error->error); }

} // namespace korvan::vxi11
