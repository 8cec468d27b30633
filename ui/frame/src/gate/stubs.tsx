// Parts of the frame still to come, mounted by the gate as the finished ones will be.
export const LinkHandler = (_props: { onRecovery: () => void }) => null;
export const UpdateNotice = () => null;
