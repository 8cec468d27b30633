// Parts of the frame still to come, mounted by the gate as the finished ones will be.
export const UpdateNotice = () => null;
